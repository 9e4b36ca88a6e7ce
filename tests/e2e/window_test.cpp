// The built program in a real window under Xvfb: the window shows the drawing, and a key, the
// window's close button, the window destroyed from outside or its display lost ends the run with
// status 0. Where no display can be opened, the run says so and goes on offscreen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/framebuffer.h"
#include "tests/e2e/support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool programHasWindow() {
  return readFile(e2e::programPath()).find("SDL_CreateWindow") != std::string::npos;
}

// The screenshot of the built-in scene, taken offscreen: what every run must leave behind.
std::string offscreenScreenshot(const e2e::TempDir& dir) {
  const std::string shot = dir.file("offscreen.png");
  e2e::Outcome run =
      e2e::run({e2e::programPath(),
                {},
                e2e::cleanEnvironment({"SCHNITT_DISPLAY=offscreen", "SCHNITT_SCREENSHOT=" + shot,
                                       "SCHNITT_LPT1=" + dir.file("lpt1")})});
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
    xdotool_ = e2e::findExecutable("xdotool");
    if (xdotool_.empty())
      GTEST_SKIP() << "xdotool is not installed (apt-get install xdotool)";
    if (!programHasWindow())
      GTEST_SKIP() << "schnitt was built without SDL2: offscreen only";
    std::string why;
    if (!xvfb_.start(why))
      GTEST_SKIP() << why;
    if (!x_.emplace().connect(xvfb_.name(), why))
      GTEST_SKIP() << why;
  }

  std::vector<std::string> environment() const {
    return e2e::cleanEnvironment({"DISPLAY=" + xvfb_.name(), "SCHNITT_LPT1=" + dir_.file("lpt1")});
  }

  // The program's window, looked for until it is there, the program has ended or 10 s have gone.
  unsigned long findWindow(e2e::Child& program) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && !program.wait(0)) {
      e2e::Outcome found =
          e2e::run({xdotool_, {"search", "--name", "^Schnitt Kreis/Gerade$"}, environment()}, 5000);
      if (found.status == 0 && !found.out.empty())
        return std::stoul(found.out);
      program.wait(50);
    }
    return 0;
  }

  // Waits until the window is on the screen, as a user sees it before closing it.
  void waitUntilShown(unsigned long window) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (x_->grab(window).empty() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string xdotool_;
  e2e::VirtualDisplay xvfb_;
  std::optional<e2e::XClient> x_;  // the test's own connection; closed before the server is killed
  e2e::TempDir dir_;
};

TEST_F(WindowRun, ShowsTheDrawingAndAKeyEndsTheRun) {
  // What the window must show: the same run's screen, taken offscreen.
  ASSERT_EQ(e2e::run({e2e::programPath(),
                      {},
                      e2e::cleanEnvironment({"SCHNITT_DISPLAY=offscreen",
                                             "SCHNITT_SCREENSHOT=" + dir_.file("expected.png"),
                                             "SCHNITT_LPT1=" + dir_.file("lpt1")})})
                .status,
            0);
  std::string why;
  std::vector<std::uint8_t> expected = e2e::readScreenshot(dir_.file("expected.png"), why);
  ASSERT_FALSE(expected.empty()) << why;

  e2e::Child program({e2e::programPath(), {}, environment()});
  const unsigned long window = findWindow(program);
  ASSERT_NE(window, 0u) << "no window appeared; the program said: " << program.out()
                        << program.err();

  // The window is presented once the drawing is done; until then it may still be black.
  int differing = -1;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (differing != 0 && Clock::now() < deadline) {
    std::vector<std::uint32_t> shown = x_->grab(window);
    if (shown.size() == expected.size()) {
      differing = 0;
      for (std::size_t i = 0; i < shown.size(); ++i) {
        differing += expected[i] > 15 || shown[i] != paletteRgb[expected[i]];
      }
    }
    if (differing != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(differing, 0) << "pixels of the window that differ from the offscreen screen";

  // xdotool may report the window gone after the key press: that is the key doing its work.
  e2e::Outcome key = e2e::run(
      {xdotool_, {"key", "--window", std::to_string(window), "space"}, environment()}, 5000);
  ASSERT_TRUE(program.wait(10000)) << "the key did not end the run; xdotool said: " << key.err;
  EXPECT_EQ(program.status(), 0) << program.out() << program.err();
  EXPECT_EQ(program.out(), "");
}

TEST_F(WindowRun, ClosingTheWindowEndsTheRun) {
  e2e::Child program({e2e::programPath(), {}, environment()});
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
  e2e::Pty pty;
  std::string why;
  ASSERT_TRUE(pty.open(why)) << why;

  const std::string shot = dir_.file("window.png");
  std::vector<std::string> env = environment();
  env.push_back("SCHNITT_SCREENSHOT=" + shot);
  e2e::Child program({e2e::programPath(), {}, env, pty.slave});
  const unsigned long window = findWindow(program);
  ASSERT_NE(window, 0u) << "no window appeared; the program said: " << program.out()
                        << program.err();
  waitUntilShown(window);
  const std::string id = std::to_string(window);
  switch (c.taking) {
    case Taking::destroyed:  // XDestroyWindow from another client
      e2e::run({xdotool_, {"windowclose", id}, environment()}, 5000);
      break;
    case Taking::clientKilled:  // XKillClient: the server closes the program's connection
      e2e::run({xdotool_, {"windowkill", id}, environment()}, 5000);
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
e2e::Launch runScript(const e2e::TempDir& dir, const std::vector<std::string>& env) {
  const std::string link = dir.file("schnitt");
  std::error_code ignored;
  std::filesystem::create_symlink(e2e::programPath(), link, ignored);
  return {e2e::findExecutable("bash"),
          {std::string(SCHNITT_SOURCE_DIR) + "/tools/run.sh", link},
          e2e::cleanEnvironment(env)};
}

TEST_F(WindowRun, MakeRunSavesTheScreenOfAWindowToo) {
  const std::string expected = offscreenScreenshot(dir_);
  ASSERT_FALSE(expected.empty()) << "the offscreen run failed";
  e2e::Child program(runScript(dir_, {"DISPLAY=" + xvfb_.name()}));
  const unsigned long window = findWindow(program);
  ASSERT_NE(window, 0u) << "no window appeared; the run said: " << program.out() << program.err();
  waitUntilShown(window);
  e2e::run({xdotool_, {"key", "--window", std::to_string(window), "space"}, environment()}, 5000);
  ASSERT_TRUE(program.wait(10000)) << "the key did not end the run";
  EXPECT_EQ(program.status(), 0) << program.err();
  const std::string shot = dir_.file("schnitt-screen.png");
  EXPECT_NE(program.err().find("the screen is saved to " + shot), std::string::npos)
      << program.err();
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
    if (!programHasWindow())
      GTEST_SKIP() << "schnitt was built without SDL2: there is no display to detect";
  }
  e2e::TempDir dir_;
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
  e2e::Outcome outcome;
  if (c.throughMakeRun) {
    outcome = e2e::run(runScript(dir_, env));
  } else {
    env.push_back("SCHNITT_SCREENSHOT=" + shot);
    outcome = e2e::run({e2e::programPath(), {}, e2e::cleanEnvironment(env)});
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
                      "schnitt: the screen is saved to # when the run ends; a key ends it\\.\n"
                      "schnitt: no display could be opened on DISPLAY=@ \\(SDL: .+\\); going on "
                      "offscreen\n"},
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
  if (!programHasWindow())
    GTEST_SKIP() << "schnitt was built without SDL2";
  e2e::TempDir dir;
  const std::vector<std::string> env = e2e::cleanEnvironment(
      {"SCHNITT_DISPLAY=window", "DISPLAY=" + deadDisplay(), "SCHNITT_LPT1=" + dir.file("lpt1")});
  bool reached = false;
  for (int limit = 4; limit <= 32 && !reached; ++limit) {
    e2e::Outcome outcome = e2e::run(
        {"/bin/sh",
         {"-c", "ulimit -n " + std::to_string(limit) + "; exec \"$0\"", e2e::programPath()},
         env});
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
