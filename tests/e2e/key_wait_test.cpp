// The built program waiting for its key, or exploring with nothing to do: over five seconds without
// input it is not woken once, in a window under Xvfb, offscreen on a terminal and with the picture
// in the terminal; and the key still ends the run at once.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/display.h"
#include "tests/support/child.h"
#include "tests/support/tempdir.h"
#include "tests/support/terminal.h"
#include "tests/support/xserver.h"

namespace {

using testsupport::Child;
using testsupport::cleanEnvironment;
using testsupport::Launch;
using testsupport::programPath;
using testsupport::TempDir;

// The times the process's threads have gone to sleep of their own accord, all threads together:
// every wake-up of a wait (a timer, a timeout, input) counts one. -1 when it cannot be read.
long voluntarySwitches(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr)
    return -1;
  long total = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    std::ifstream status(tasks + "/" + entry->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  ::closedir(dir);
  return total;
}

// The process's state letter: 'S' while it sleeps in a wait.
char state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

enum class Where { window, offscreenOnATerminal, terminalDisplay };

struct Case {
  Where where;
  bool explore;  // --explore, ended by q rather than any key
};

class KeyWait : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::string why;
    if (GetParam().where == Where::window) {
      if (!displayBuiltIn("window"))
        GTEST_SKIP() << "schnitt was built without the window display";
      if (!xvfb_.start(why))
        GTEST_SKIP() << why;
      if (!x_.emplace().connect(xvfb_.name(), why))
        GTEST_SKIP() << why;
      return;
    }
    ASSERT_TRUE(pty_.open(why)) << why;
    ASSERT_TRUE(pty_.resize(80, 24));
  }

  Launch program() const {
    std::vector<std::string> env{"SCHNITT_LPT1=" + dir_.file("lpt1")};
    Launch launch{programPath(), {}, {}, -1};
    if (GetParam().explore)
      launch.args = {"--explore"};
    launch.deadlineMs = 60000;
    switch (GetParam().where) {
      case Where::window:
        env.push_back("DISPLAY=" + xvfb_.name());
        env.push_back("SCHNITT_DISPLAY=window");
        break;
      case Where::offscreenOnATerminal:
        env.push_back("SCHNITT_DISPLAY=offscreen");
        launch.stdinFd = launch.stdoutFd = pty_.slave;
        break;
      case Where::terminalDisplay:
        env.push_back("SCHNITT_DISPLAY=terminal");
        env.push_back("TERM=xterm-256color");
        env.push_back("LC_ALL=C.UTF-8");  // the cells in half blocks
        launch.stdinFd = launch.stdoutFd = pty_.slave;
        break;
    }
    launch.env = cleanEnvironment(env);
    return launch;
  }

  // Reads what the program shows on the terminal, answering the terminal display's question.
  void look() {
    if (pty_.master < 0)
      return;
    shown_ += pty_.shown(5);
    if (!answered_ && shown_.find("\x1b[c") != std::string::npos)
      answered_ = pty_.type("\x1b[?62;1;6c");
  }

  // True once the program shows what it waits with: its window's picture, the terminal raw, the
  // picture in cells.
  bool showing() {
    look();
    switch (GetParam().where) {
      case Where::window:
        // Exploring, the title names the selected handle too.
        window_ = window_ != 0
                      ? window_
                      : x_->findWindow(GetParam().explore
                                           ? "Schnitt Kreis/Gerade - line point - ? for keys"
                                           : "Schnitt Kreis/Gerade");
        return window_ != 0 && !x_->grab(window_).empty();
      case Where::offscreenOnATerminal:
        return (pty_.settings().c_lflag & ICANON) == 0;
      case Where::terminalDisplay:
        return shown_.find("\xe2\x96") != std::string::npos;
    }
    return false;
  }

  bool pressKey() {
    const bool explore = GetParam().explore;
    return GetParam().where == Where::window ? x_->sendKey(window_, explore ? "q" : "space")
                                             : pty_.type(explore ? "q" : " ");
  }

  testsupport::VirtualDisplay xvfb_;
  std::optional<testsupport::XClient> x_;
  unsigned long window_ = 0;
  testsupport::Pty pty_;
  std::string shown_;
  bool answered_ = false;
  TempDir dir_;
};

TEST_P(KeyWait, IsNotWokenWithoutInputAndEndsOnAKey) {
  Child run(program());
  ASSERT_TRUE(testsupport::waitUntil([&] { return showing() || run.wait(0); }, 20000, 20))
      << "nothing shown; " << run.out() << run.err();
  ASSERT_FALSE(run.ended()) << run.out() << run.err();
  // Settled in the wait: asleep, and nothing more written.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        look();
        return state(run.pid()) == 'S';
      },
      10000, 20));
  // Nothing the X server does on its own may count: no key left held down there (autorepeat from
  // another client wakes a window), and the first frame's last replies and exposures taken in
  // before the count, however slow a loaded machine makes them. Settled means a whole second
  // without a wake-up; the count after it must stay the same.
  if (x_) {
    ASSERT_TRUE(x_->releaseAll());
  }
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        look();
        const long first = voluntarySwitches(run.pid());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        look();
        return first >= 0 && voluntarySwitches(run.pid()) == first;
      },
      30000, 0))
      << "the run never went a second without waking";
  const long before = voluntarySwitches(run.pid());
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const long after = voluntarySwitches(run.pid());
  ASSERT_GE(before, 0);
  EXPECT_EQ(after - before, 0) << "wake-ups in five seconds without input";

  ASSERT_TRUE(pressKey());
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        look();
        return run.wait(0);
      },
      10000, 10))
      << "the key did not end the run";
  EXPECT_EQ(run.status(), 0) << run.out() << run.err();
}

INSTANTIATE_TEST_SUITE_P(
    Displays, KeyWait,
    testing::Values(Case{Where::window, false}, Case{Where::offscreenOnATerminal, false},
                    Case{Where::terminalDisplay, false}, Case{Where::window, true},
                    Case{Where::offscreenOnATerminal, true}, Case{Where::terminalDisplay, true}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = info.param.explore ? "Exploring" : "";
      switch (info.param.where) {
        case Where::window:
          return name + "Window";
        case Where::offscreenOnATerminal:
          return name + "OffscreenOnATerminal";
        case Where::terminalDisplay:
          return name + "TerminalDisplay";
      }
      return name;
    });

}  // namespace
