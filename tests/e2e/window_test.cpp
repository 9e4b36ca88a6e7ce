// The built program in a real window under Xvfb: the window shows the drawing, and a key, the
// window's close button, the window destroyed from outside or its display lost ends the run with
// status 0. Where no display can be opened, the run says so and goes on offscreen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/screen/framebuffer.h"
#include "tests/support/child.h"
#include "tests/support/png.h"
#include "tests/support/tempdir.h"
#include "tests/support/terminal.h"
#include "tests/support/xserver.h"

namespace {

using testsupport::Child;
using testsupport::cleanEnvironment;
using testsupport::Launch;
using testsupport::Outcome;
using testsupport::programPath;
using testsupport::readFile;
using testsupport::TempDir;

// The built program with exactly that environment and standard input; killed after a minute,
// longer than all the bounded waits of a test together.
Launch schnitt(const std::vector<std::string>& env, int stdinFd = -1) {
  Launch launch{programPath(), {}, env, stdinFd};
  launch.deadlineMs = 60000;
  return launch;
}

const std::string windowTitle = "Schnitt Kreis/Gerade";

// The screenshot of the built-in scene, taken offscreen into the folder as offscreen.png: what
// every run must leave behind. Empty when the run failed.
std::string offscreenScreenshot(const TempDir& dir) {
  const std::string shot = dir.file("offscreen.png");
  Outcome run = testsupport::run(
      schnitt(cleanEnvironment({"SCHNITT_DISPLAY=offscreen", "SCHNITT_SCREENSHOT=" + shot,
                                "SCHNITT_LPT1=" + dir.file("lpt1")})));
  return run.status == 0 ? readFile(shot) : "";
}

// The text as a pattern that matches it alone.
std::string literal(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// An X display name no server answers on: no socket of that number stands in /tmp/.X11-unix.
std::string deadDisplay() {
  for (int n = 900;; ++n) {
    struct stat st {};
    if (::stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0)
      return ":" + std::to_string(n);
  }
}

class WindowRun : public testing::Test {
 protected:
  void SetUp() override {
    if (!displayBuiltIn("window"))
      GTEST_SKIP() << "schnitt was built without the window display: offscreen only";
    std::string why;
    if (!xvfb_.start(why))
      GTEST_SKIP() << why;
    if (!x_.emplace().connect(xvfb_.name(), why))
      GTEST_SKIP() << why;
  }

  std::vector<std::string> environment() const {
    return cleanEnvironment({"DISPLAY=" + xvfb_.name(), "SCHNITT_LPT1=" + dir_.file("lpt1")});
  }

  // The program's window, looked for until it is there, the program has ended or 10 s have gone.
  unsigned long findWindow(Child& program) {
    unsigned long window = 0;
    testsupport::waitUntil(
        [&] { return (window = x_->findWindow(windowTitle)) != 0 || program.wait(0); }, 10000, 20);
    return window;
  }

  // Waits until the window shows the drawing, as a user sees it before pressing a key or closing
  // it: a mapped window is black until the program presents its picture at the key wait, and a key
  // pressed before that wait is thrown away with the others typed while the plot was drawn.
  void waitUntilShown(unsigned long window) {
    testsupport::waitUntil(
        [&] {
          const std::vector<std::uint32_t> shown = x_->grab(window);
          return std::any_of(shown.begin(), shown.end(), [](std::uint32_t c) { return c != 0; });
        },
        10000, 20);
  }

  testsupport::VirtualDisplay xvfb_;
  // The test's own connection; closed before the server is killed.
  std::optional<testsupport::XClient> x_;
  TempDir dir_;
};

TEST_F(WindowRun, ShowsTheDrawingAndAKeyEndsTheRun) {
  // What the window must show: the same run's screen, taken offscreen.
  ASSERT_FALSE(offscreenScreenshot(dir_).empty()) << "the offscreen run failed";
  std::string why;
  std::vector<std::uint8_t> expected = testsupport::readScreenshot(dir_.file("offscreen.png"), why);
  ASSERT_FALSE(expected.empty()) << why;

  Child program(schnitt(environment()));
  const unsigned long window = findWindow(program);
  ASSERT_NE(window, 0u) << "no window appeared; the program said: " << program.out()
                        << program.err();

  // The window is presented once the drawing is done; until then it may still be black.
  int differing = -1;
  testsupport::waitUntil(
      [&] {
        std::vector<std::uint32_t> shown = x_->grab(window);
        if (shown.size() != expected.size())
          return false;
        differing = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
          differing += expected[i] > 15 || shown[i] != paletteRgb[expected[i]];
        return differing == 0;
      },
      10000, 50);
  EXPECT_EQ(differing, 0) << "pixels of the window that differ from the offscreen screen";

  ASSERT_TRUE(x_->sendKey(window, "space"));
  ASSERT_TRUE(program.wait(10000)) << "the key did not end the run";
  EXPECT_EQ(program.status(), 0) << program.out() << program.err();
  EXPECT_EQ(program.out(), "");
}

TEST_F(WindowRun, ClosingTheWindowEndsTheRun) {
  Child program(schnitt(environment()));
  const unsigned long window = findWindow(program);
  ASSERT_NE(window, 0u) << "no window appeared; the program said: " << program.out()
                        << program.err();
  // Closed only once it is up: a close before the key wait must not be lost either, but a user
  // closes what they see.
  waitUntilShown(window);
  x_->requestClose(window);
  ASSERT_TRUE(program.wait(10000)) << "closing the window did not end the run";
  EXPECT_EQ(program.status(), 0) << program.out() << program.err();
  // No X error about the window after it was closed, such as SDL's own event wait can provoke
  // when it wakes itself through a second connection.
  EXPECT_EQ(program.err(), "");
}

// The window taken away by something else than its close button.
enum class Taking { destroyed, clientKilled, serverKilled };

struct TakenAway {
  const char* name;
  Taking taking;
  bool lost;  // the program's connection to the display breaks
};

class WindowTakenAway : public WindowRun, public testing::WithParamInterface<TakenAway> {};

// Counts as closing the window: the run goes on to its normal end with the screenshot, status 0,
// the terminal as it was, and no X error report; a lost connection is one line on stderr.
TEST_P(WindowTakenAway, EndsTheRunAsClosingItDoes) {
  const TakenAway& c = GetParam();
  const std::string expected = offscreenScreenshot(dir_);
  ASSERT_FALSE(expected.empty()) << "the offscreen run failed";
  testsupport::Pty pty;
  std::string why;
  ASSERT_TRUE(pty.open(why)) << why;

  const std::string shot = dir_.file("window.png");
  std::vector<std::string> env = environment();
  env.push_back("SCHNITT_SCREENSHOT=" + shot);
  Child program(schnitt(env, pty.slave));
  const unsigned long window = findWindow(program);
  ASSERT_NE(window, 0u) << "no window appeared; the program said: " << program.out()
                        << program.err();
  waitUntilShown(window);
  switch (c.taking) {
    case Taking::destroyed:  // from another client
      x_->destroy(window);
      break;
    case Taking::clientKilled:  // the server closes the program's connection
      x_->killClient(window);
      break;
    case Taking::serverKilled:
      x_.reset();
      xvfb_.kill();
      break;
  }
  ASSERT_TRUE(program.wait(10000)) << "the run did not end; it said: " << program.err();
  EXPECT_EQ(program.status(), 0) << program.err();
  EXPECT_EQ(program.out(), "");
  if (c.lost) {
    EXPECT_TRUE(std::regex_match(
        program.err(),
        std::regex("schnitt: the connection to the display :[0-9]+ was lost; the window counts "
                   "as closed\n")))
        << program.err();
  } else {
    EXPECT_EQ(program.err(), "");
  }
  EXPECT_TRUE(readFile(shot) == expected) << "the screenshot is not the scene's screen";
  EXPECT_TRUE(testsupport::sameSettings(pty.settings(), pty.found))
      << "the terminal settings were changed";
}

INSTANTIATE_TEST_SUITE_P(Faults, WindowTakenAway,
                         testing::Values(TakenAway{"Destroyed", Taking::destroyed, false},
                                         TakenAway{"ClientKilled", Taking::clientKilled, true},
                                         TakenAway{"ServerKilled", Taking::serverKilled, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// make run's front end: the screen is saved beside the program unless SCHNITT_SCREENSHOT says
// otherwise, and it says where. The program is linked into the test's folder, so that is where.
Launch runScript(const TempDir& dir, const std::vector<std::string>& env) {
  const std::string link = dir.file("schnitt");
  std::error_code ignored;
  std::filesystem::create_symlink(programPath(), link, ignored);
  Launch launch{testsupport::findExecutable("bash"),
                {std::string(SCHNITT_SOURCE_DIR) + "/tools/run.sh", link},
                cleanEnvironment(env)};
  launch.deadlineMs = 60000;
  return launch;
}

TEST_F(WindowRun, MakeRunSavesTheScreenOfAWindowToo) {
  const std::string expected = offscreenScreenshot(dir_);
  ASSERT_FALSE(expected.empty()) << "the offscreen run failed";
  Child program(runScript(dir_, {"DISPLAY=" + xvfb_.name()}));
  const unsigned long window = findWindow(program);
  ASSERT_NE(window, 0u) << "no window appeared; the run said: " << program.out() << program.err();
  waitUntilShown(window);
  ASSERT_TRUE(x_->sendKey(window, "space"));
  ASSERT_TRUE(program.wait(10000)) << "the key did not end the run";
  EXPECT_EQ(program.status(), 0) << program.err();
  const std::string shot = dir_.file("schnitt-screen.png");
  EXPECT_EQ(program.err(), "schnitt: shown in a window; the screen is saved to " + shot +
                               " when the run ends; a key ends it.\n");
  EXPECT_TRUE(readFile(shot) == expected) << "no screenshot of the scene in " << shot;
}

// Where no window can be had, the run says why and goes on offscreen; a window asked for by name
// is that or nothing, and the screen stays in text mode with the cause on stderr.
struct NoDisplayCase {
  const char* name;
  const char* forced;  // SCHNITT_DISPLAY, or "" for detection
  bool throughMakeRun;
  int status;
  const char* out;
  const char* err;  // a pattern; @ stands for the display's name, # for the screenshot's path
};

class NoDisplay : public testing::TestWithParam<NoDisplayCase> {
 protected:
  void SetUp() override {
    if (!displayBuiltIn("window"))
      GTEST_SKIP() << "schnitt was built without the window display: there is none to detect";
  }
  TempDir dir_;
};

TEST_P(NoDisplay, SaysWhyOnStandardErrorAndLeavesStandardOutputAlone) {
  const NoDisplayCase& c = GetParam();
  const std::string expected = offscreenScreenshot(dir_);
  ASSERT_FALSE(expected.empty()) << "the offscreen run failed";
  const std::string display = deadDisplay();
  std::vector<std::string> env = {"DISPLAY=" + display, "SCHNITT_LPT1=" + dir_.file("lpt1")};
  if (*c.forced != '\0')
    env.push_back(std::string("SCHNITT_DISPLAY=") + c.forced);
  std::string shot = dir_.file("schnitt-screen.png");
  Outcome outcome;
  if (c.throughMakeRun) {
    outcome = testsupport::run(runScript(dir_, env));
  } else {
    env.push_back("SCHNITT_SCREENSHOT=" + shot);
    outcome = testsupport::run(schnitt(cleanEnvironment(env)));
  }
  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  EXPECT_EQ(outcome.out, c.out);
  std::string pattern;
  for (const char* p = c.err; *p != '\0'; ++p)
    pattern += *p == '@' ? literal(display) : *p == '#' ? literal(shot) : std::string(1, *p);
  EXPECT_TRUE(std::regex_match(outcome.err, std::regex(pattern))) << outcome.err;
  if (c.status == 0) {
    EXPECT_TRUE(readFile(shot) == expected) << "no screenshot of the scene in " << shot;
  } else {
    struct stat st {};
    EXPECT_NE(::stat(shot.c_str(), &st), 0) << "a screenshot of a screen that never started";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dead, NoDisplay,
    testing::Values(
        NoDisplayCase{"Detected", "", false, 0, "",
                      "schnitt: no display could be opened on DISPLAY=@ \\(SDL: .+\\); going on "
                      "offscreen\n"},
        NoDisplayCase{"DetectedUnderMakeRun", "", true, 0, "",
                      "schnitt: no display could be opened on DISPLAY=@ \\(SDL: .+\\); going on "
                      "offscreen\n"
                      "schnitt: no window here, running offscreen; the screen is saved to # when "
                      "the run ends; a key ends it\\.\n"},
        NoDisplayCase{"AskedFor", "window", false, 1, "Graphics not initialised\n",
                      "schnitt: the window display cannot start: SDL: .+\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// SDL2 that cannot be loaded: the loader's own reason goes to stderr, standard output is the
// failed start's line alone. The descriptor limit is raised until the run gets as far as loading
// SDL2, since the run inherits whatever descriptors the test runner left open.
TEST(WindowWithoutSdl, AskedForItSaysTheLoadersReason) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "not under the sanitizers: their own run-time needs descriptors at these limits";
#endif
  if (!displayBuiltIn("window"))
    GTEST_SKIP() << "schnitt was built without the window display";
  TempDir dir;
  // The plot file a plain name in the run's folder: its open holds no descriptor of a folder.
  const std::vector<std::string> env = {"SCHNITT_DISPLAY=window", "DISPLAY=" + deadDisplay(),
                                        "SCHNITT_LPT1=lpt1"};
  bool reached = false;
  for (int limit = 4; limit <= 32 && !reached; ++limit) {
    Outcome outcome = testsupport::run(testsupport::throughShell(
        "cd '" + dir.path() + "' && ulimit -n " + std::to_string(limit), env));
    if (outcome.status != 1 || outcome.out != "Graphics not initialised\n")
      continue;  // too few descriptors to get so far, and the run failed before
    reached = outcome.err.find("libSDL2") != std::string::npos;
    if (reached) {
      EXPECT_EQ(outcome.err,
                "schnitt: the window display cannot start: libSDL2-2.0.so.0: cannot open shared "
                "object file: Too many open files\n");
    }
  }
  EXPECT_TRUE(reached) << "no limit reached the loading of SDL2";
}

}  // namespace
