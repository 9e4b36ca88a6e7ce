// The built program in a real window under Xvfb: the window shows the drawing, and a key or the
// window's close button ends the run with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/framebuffer.h"
#include "tests/e2e/support.h"

namespace {

using Clock = std::chrono::steady_clock;

bool programHasWindow() {
  std::ifstream in(e2e::programPath(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  return bytes.find("SDL_CreateWindow") != std::string::npos;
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
    if (!x_.connect(xvfb_.name(), why))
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

  std::string xdotool_;
  e2e::VirtualDisplay xvfb_;
  e2e::XClient x_;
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
    std::vector<std::uint32_t> shown = x_.grab(window);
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
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (x_.grab(window).empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  x_.requestClose(window);
  ASSERT_TRUE(program.wait(10000)) << "closing the window did not end the run";
  EXPECT_EQ(program.status(), 0) << program.out() << program.err();
}

}  // namespace
