// Failures as a user meets them: a plot channel that cannot be opened ends the run before anything
// is shown, with the one-line report and the error code as exit status, and the terminal is left as
// it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iostream>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/runtime_error.h"
#include "tests/support/tempdir.h"
#include "tests/support/terminal.h"
#include "tests/support/xserver.h"

namespace {

struct OpenFailure {
  const char* name;
  const char* lpt1;  // under the test's directory; "" is the directory itself
  int code;          // the run-time error, and the status
};

class ChannelFailure : public testing::TestWithParam<OpenFailure> {
 protected:
  std::string lpt1() const {
    const std::string name = GetParam().lpt1;
    return name.empty() ? dir_.path() : dir_.file(name);
  }
  testsupport::TempDir dir_;
};

TEST_P(ChannelFailure, EndsTheRunWithTheReportBeforeAnythingIsShown) {
  const OpenFailure& c = GetParam();
  const std::string shot = dir_.file("screen.png");
  std::vector<std::string> env = {"SCHNITT_LPT1=" + lpt1(), "SCHNITT_SCREENSHOT=" + shot};

  // Under an X display the program would open its window there: it must not get that far.
  testsupport::VirtualDisplay xvfb;
  testsupport::XClient x;
  std::string why;
  const bool watching = xvfb.start(why) && x.connect(xvfb.name(), why);
  if (watching) {
    env.push_back("DISPLAY=" + xvfb.name());
    x.watchCreations();
  } else {
    env.push_back("SCHNITT_DISPLAY=offscreen");
    std::cout << "No X display to watch for a window (" << why << "); checked offscreen.\n";
  }

  testsupport::Outcome outcome =
      testsupport::run({testsupport::programPath(), {}, testsupport::cleanEnvironment(env)});
  EXPECT_EQ(outcome.status, c.code);
  EXPECT_TRUE(testsupport::isRuntimeErrorReport(outcome.out, c.code)) << outcome.out;
  EXPECT_EQ(outcome.err, "");
  struct stat st {};
  EXPECT_NE(stat(shot.c_str(), &st), 0) << "a screenshot was written";
  if (watching) {
    EXPECT_EQ(x.creations(), 0) << "a window was opened";
  }
}

INSTANTIATE_TEST_SUITE_P(Lpt1, ChannelFailure,
                         testing::Values(OpenFailure{"MissingDirectory", "missing/lpt1", 3},
                                         OpenFailure{"Directory", "", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TerminalCase {
  const char* name;
  bool failing;  // the plot channel cannot be opened
  int status;
};

class OnATerminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(OnATerminal, LeavesTheTerminalAsItWas) {
  const TerminalCase& c = GetParam();
  testsupport::Pty pty;
  std::string why;
  ASSERT_TRUE(pty.open(why)) << why;
  testsupport::TempDir dir;

  const std::string lpt1 = c.failing ? dir.file("missing/lpt1") : dir.file("lpt1");
  testsupport::Launch launch;
  launch.program = testsupport::programPath();
  launch.env = testsupport::cleanEnvironment(
      {"SCHNITT_DISPLAY=offscreen", "SCHNITT_LPT1=" + lpt1, "TERM=xterm"});
  launch.stdinFd = launch.stdoutFd = launch.stderrFd = pty.slave;
  testsupport::Child program(launch);
  // A key typed before the key wait is emptied away, so keep typing until the run ends.
  std::string shown;
  while (!program.wait(100) && !program.timedOut()) {
    ASSERT_TRUE(pty.type("x"));
    shown += pty.shown(0);
  }
  ASSERT_FALSE(program.timedOut()) << "the run did not end; the terminal shows: " << shown;
  shown += pty.shown(100);
  EXPECT_EQ(program.status(), c.status) << shown;
  if (c.failing) {
    EXPECT_NE(shown.find("Runtime error 003 at "), std::string::npos) << shown;
  }

  EXPECT_TRUE(testsupport::sameSettings(pty.found, pty.settings()))
      << "the terminal settings were changed";
}

INSTANTIATE_TEST_SUITE_P(Runs, OnATerminal,
                         testing::Values(TerminalCase{"Normal", false, 0},
                                         TerminalCase{"ChannelFailure", true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
