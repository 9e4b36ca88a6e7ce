// Failures as a user meets them: a plot channel that cannot be opened ends the run before anything
// is shown, with the one-line report and the error code as exit status, and the terminal is left as
// it was.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>

#include "tests/e2e/support.h"

namespace {

struct OpenFailure {
  const char* name;
  const char* lpt1;  // under the test's directory; "" is the directory itself
  int code;
  const char* report;
};

class ChannelFailure : public testing::TestWithParam<OpenFailure> {
 protected:
  std::string lpt1() const {
    const std::string name = GetParam().lpt1;
    return name.empty() ? dir_.path() : dir_.file(name);
  }
  e2e::TempDir dir_;
};

TEST_P(ChannelFailure, EndsTheRunWithTheReportBeforeAnythingIsShown) {
  const OpenFailure& c = GetParam();
  const std::string shot = dir_.file("screen.png");
  std::vector<std::string> env = {"SCHNITT_LPT1=" + lpt1(), "SCHNITT_SCREENSHOT=" + shot};

  // Under an X display the program would open its window there: it must not get that far.
  e2e::VirtualDisplay xvfb;
  e2e::XClient x;
  std::string why;
  const bool watching = xvfb.start(why) && x.connect(xvfb.name(), why);
  if (watching) {
    env.push_back("DISPLAY=" + xvfb.name());
    x.watchCreations();
  } else {
    env.push_back("SCHNITT_DISPLAY=offscreen");
    std::cout << "No X display to watch for a window (" << why << "); checked offscreen.\n";
  }

  e2e::Outcome outcome = e2e::run({e2e::programPath(), {}, e2e::cleanEnvironment(env)});
  EXPECT_EQ(outcome.status, c.code);
  EXPECT_TRUE(std::regex_match(outcome.out, std::regex(c.report))) << outcome.out;
  EXPECT_EQ(outcome.err, "");
  struct stat st {};
  EXPECT_NE(stat(shot.c_str(), &st), 0) << "a screenshot was written";
  if (watching) {
    EXPECT_EQ(x.creations(), 0) << "a window was opened";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lpt1, ChannelFailure,
    testing::Values(OpenFailure{"MissingDirectory", "missing/lpt1", 3,
                                "Runtime error 003 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"},
                    OpenFailure{"Directory", "", 5,
                                "Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string drain(int master) {
  std::string text;
  char buffer[1024];
  pollfd p{master, POLLIN, 0};
  while (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0)
      break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

struct TerminalCase {
  const char* name;
  bool failing;  // the plot channel cannot be opened
  int status;
};

class OnATerminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(OnATerminal, LeavesTheTerminalAsItWas) {
  const TerminalCase& c = GetParam();
  e2e::Pty pty;
  std::string why;
  ASSERT_TRUE(pty.open(why)) << why;
  e2e::TempDir dir;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);

  const std::string lpt1 = c.failing ? dir.file("missing/lpt1") : dir.file("lpt1");
  e2e::Child program(
      {e2e::programPath(),
       {},
       e2e::cleanEnvironment({"SCHNITT_DISPLAY=offscreen", "SCHNITT_LPT1=" + lpt1, "TERM=xterm"}),
       pty.slave,
       pty.slave,
       pty.slave});
  // A key typed before the key wait is emptied away, so keep typing until the run ends.
  std::string shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!program.wait(100) && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(::write(pty.master, "x", 1), 1);
    shown += drain(pty.master);
  }
  ASSERT_TRUE(program.ended()) << "the run did not end; the terminal shows: " << shown;
  shown += drain(pty.master);
  EXPECT_EQ(program.status(), c.status) << shown;
  if (c.failing) {
    EXPECT_NE(shown.find("Runtime error 003 at "), std::string::npos) << shown;
  }

  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(sameSettings(before, after)) << "the terminal settings were changed";
}

INSTANTIATE_TEST_SUITE_P(Runs, OnATerminal,
                         testing::Values(TerminalCase{"Normal", false, 0},
                                         TerminalCase{"ChannelFailure", true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
