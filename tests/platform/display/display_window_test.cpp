// The window display under a virtual X server: the window opens with its title, shows the
// framebuffer at the whole-number scale, gives the keys sent to it as PC key codes, and closing it
// ends the wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/display/display.h"
#include "platform/keys/keyboard.h"
#include "platform/platform.h"
#include "platform/ports/console.h"
#include "platform/runtime/runtime.h"
#include "platform/screen/framebuffer.h"
#include "platform/screen/graphics.h"
#include "tests/support/child.h"
#include "tests/support/tempdir.h"
#include "tests/support/xserver.h"

namespace {

using testsupport::Child;
using testsupport::forked;

// Every colour, lines at the edges, and text: a picture in which a wrong scale, a shifted row or a
// wrong palette entry shows.
void drawTestPicture() {
  for (std::int16_t c = 0; c < 16; ++c) {
    gfxSetColour(c);
    for (std::int16_t y = 0; y < 20; ++y)
      gfxLine(static_cast<std::int16_t>(40 * c), static_cast<std::int16_t>(200 + y),
              static_cast<std::int16_t>(40 * c + 39), static_cast<std::int16_t>(200 + y));
  }
  gfxSetColour(15);
  gfxLine(0, 0, 639, 0);
  gfxLine(639, 0, 639, 479);
  gfxLine(639, 479, 0, 479);
  gfxLine(0, 479, 0, 0);
  gfxSetColour(14);
  gfxText(8, 8, "Schnitt");
  gfxSetColour(2);
  gfxLine(0, 479, 639, 0);
}

// What the child does: starts the graphics screen in a window, draws, writes the framebuffer to
// `frameFile`, says "ready" with the floating-point control word, and then says every key code it
// reads until the window is closed; then one more wait, which must end at once.
void showInWindow(const std::string& frameFile) {
  setenv("SCHNITT_DISPLAY", "window", 1);
  platformStart();
  std::int16_t driver = gfxDriverDetect;
  std::int16_t mode = 0;
  gfxStart(driver, mode, "");
  if (!gfxActive()) {
    conWrite("no window\n");
    runHalt(3);
  }
  drawTestPicture();
  const Framebuffer& frame = gfxFramebuffer();
  if (FILE* f = std::fopen(frameFile.c_str(), "wb")) {
    std::fwrite(frame.bytes.data(), 1, frame.bytes.size(), f);
    std::fclose(f);
  }
  while (keyWaiting())
    keyRead();
  conWrite(realTrapsArmed() ? "ready armed\n" : "ready unarmed\n");
  for (;;) {
    std::uint8_t code = keyRead();
    conWrite(std::to_string(code) + " ");
    if (code == 27)
      break;
  }
  while (!keyWaiting())
    keyAwait();
  conWrite("again " + std::to_string(keyRead()) + "\n");
  gfxClose();
  runHalt(0);
}

class WindowDisplay : public testing::Test {
 protected:
  void SetUp() override {
    if (!displayBuiltIn("window"))
      GTEST_SKIP() << "built without the window display (SCHNITT_WINDOW=OFF or no SDL2)";
    std::string why;
    if (!xvfb_.start(why, 1280, 1024))
      GTEST_SKIP() << why;
    if (!x_.connect(xvfb_.name(), why))
      GTEST_SKIP() << why;
    setenv("DISPLAY", xvfb_.name().c_str(), 1);
  }

  void TearDown() override { unsetenv("DISPLAY"); }

  testsupport::VirtualDisplay xvfb_;
  testsupport::XClient x_;
  testsupport::TempDir dir_;
};

TEST_F(WindowDisplay, ShowsTheFramebufferScaledAndTakesKeysUntilClosed) {
  const std::string frameFile = dir_.file("frame");
  testsupport::Launch launch = forked([&] { showInWindow(frameFile); });
  launch.deadlineMs = 60000;  // every step below has a bound of its own
  Child run(launch);
  ASSERT_TRUE(run.waitFor("\n")) << run.out() << run.err();
  // The floating-point unit is armed as the run-time start left it, whatever SDL did to it.
  ASSERT_EQ(run.out(), "ready armed\n");
  unsigned long window = 0;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return (window = x_.findWindow("Schnitt Kreis/Gerade")) != 0 || run.wait(0); }, 10000,
      20));
  ASSERT_NE(window, 0u) << "no window with the title";
  Framebuffer frame;
  {
    FILE* f = std::fopen(frameFile.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(frame.bytes.data(), 1, frame.bytes.size(), f), frame.bytes.size());
    std::fclose(f);
  }

  // The window is the framebuffer at twice its size on a 1280 x 1024 desktop, every screen pixel
  // the colour of its framebuffer pixel. The first picture is presented when the wait begins:
  // until then the window may still be black.
  testsupport::WindowImage shown;
  int wrong = -1;
  std::string first;
  testsupport::waitUntil(
      [&] {
        shown = x_.image(window);
        if (shown.width != Framebuffer::width * 2 || shown.height != Framebuffer::height * 2)
          return false;
        wrong = 0;
        for (int y = 0; y < shown.height; ++y) {
          for (int x = 0; x < shown.width; ++x) {
            const std::uint32_t seen = shown.rgb[static_cast<std::size_t>(y) * shown.width + x];
            const std::uint32_t expected = paletteRgb[frame.at(x / 2, y / 2)];
            if (seen != expected && wrong++ == 0) {
              char text[96];
              std::snprintf(text, sizeof text, "screen (%d, %d) is %06X, pixel (%d, %d) is %06X", x,
                            y, seen, x / 2, y / 2, expected);
              first = text;
            }
          }
        }
        return wrong == 0;
      },
      10000, 50);
  EXPECT_EQ(shown.width, 1280);
  EXPECT_EQ(shown.height, 960);
  EXPECT_EQ(wrong, 0) << first;

  // Keys sent to the window; there is no window manager to give it the focus.
  ASSERT_TRUE(x_.sendKey(window, "a"));
  EXPECT_TRUE(run.waitFor("97 ", 10000)) << run.out();
  ASSERT_TRUE(x_.sendKey(window, "Return"));
  EXPECT_TRUE(run.waitFor("13 ", 10000)) << run.out();
  ASSERT_TRUE(x_.sendKey(window, "Left"));
  EXPECT_TRUE(run.waitFor("0 75 ", 10000)) << run.out();
  ASSERT_TRUE(x_.sendKey(window, "F10"));
  EXPECT_TRUE(run.waitFor("0 68 ", 10000)) << run.out();

  ASSERT_TRUE(x_.requestClose(window));
  EXPECT_TRUE(run.waitFor("again 27\n", 10000)) << run.out();
  EXPECT_EQ(run.finish(), 0) << run.out() << run.err();
  EXPECT_EQ(run.out(), "ready armed\n97 13 0 75 0 68 27 again 27\n");
}

// What the child does for the test below: the test picture, then after each key a change in a band
// of rows (a few rows at the bottom, then at the top), each frame written to `frameFile`N and
// "drawn N" said before the key wait presents it.
void changeBandsInWindow(const std::string& frameFile) {
  setenv("SCHNITT_DISPLAY", "window", 1);
  platformStart();
  std::int16_t driver = gfxDriverDetect;
  std::int16_t mode = 0;
  gfxStart(driver, mode, "");
  if (!gfxActive()) {
    conWrite("no window\n");
    runHalt(3);
  }
  for (int n = 0; n < 3; ++n) {
    if (n == 0)
      drawTestPicture();
    gfxSetColour(12);
    if (n == 1) {
      for (std::int16_t y = 300; y < 310; ++y)
        gfxLine(100, y, 500, y);
      gfxLine(639, 478, 639, 478);  // the right edge's line broken at one pixel
    }
    if (n == 2) {
      gfxSetColour(0);
      gfxLine(1, 0, 638, 0);  // the top edge's line taken away, but for its ends
      gfxSetColour(9);
      gfxText(8, 16, "Kreis");
    }
    const Framebuffer& frame = gfxFramebuffer();
    if (FILE* f = std::fopen((frameFile + std::to_string(n)).c_str(), "wb")) {
      std::fwrite(frame.bytes.data(), 1, frame.bytes.size(), f);
      std::fclose(f);
    }
    conWrite("drawn " + std::to_string(n) + "\n");
    while (keyRead() != 'k') {
    }
  }
  gfxClose();
  runHalt(0);
}

// How many of the window's pixels are not the frame's at that scale and offset, black around it;
// `first` the first of them.
int wrongPixels(const testsupport::WindowImage& shown, const Framebuffer& frame, int scale,
                int left, int top, std::string& first) {
  int wrong = 0;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const int fx = (x - left) / scale;
      const int fy = (y - top) / scale;
      const bool inside =
          x >= left && y >= top && fx < Framebuffer::width && fy < Framebuffer::height;
      const std::uint32_t expected = inside ? paletteRgb[frame.at(fx, fy)] : 0;
      const std::uint32_t seen = shown.rgb[static_cast<std::size_t>(y) * shown.width + x];
      if (seen != expected && wrong++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "window (%d, %d) is %06X, not %06X", x, y, seen, expected);
        first = text;
      }
    }
  }
  return wrong;
}

// Each frame presents only the rows that changed: the window shows every frame whole all the
// same, at the first scale and after the window took another size (scale 1, a black border).
TEST_F(WindowDisplay, ShowsEveryFrameWholeWhenOnlySomeRowsChange) {
  const std::string frameFile = dir_.file("frame");
  testsupport::Launch launch = forked([&] { changeBandsInWindow(frameFile); });
  launch.deadlineMs = 60000;
  Child run(launch);
  unsigned long window = 0;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return (window = x_.findWindow("Schnitt Kreis/Gerade")) != 0 || run.wait(0); }, 10000,
      20));
  ASSERT_NE(window, 0u) << "no window with the title";
  struct Step {
    int width, height, scale, left, top;  // the window's size, and the picture in it
  };
  const Step steps[] = {{1280, 960, 2, 0, 0}, {1280, 960, 2, 0, 0}, {1000, 700, 1, 180, 110}};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    ASSERT_TRUE(run.waitFor("drawn " + std::to_string(n) + "\n", 10000)) << run.out();
    Framebuffer frame;
    FILE* f = std::fopen((frameFile + std::to_string(n)).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(frame.bytes.data(), 1, frame.bytes.size(), f), frame.bytes.size());
    std::fclose(f);
    const Step& step = steps[n];
    int wrong = -1;
    std::string first;
    testsupport::waitUntil(
        [&] {
          const testsupport::WindowImage shown = x_.image(window);
          if (shown.width != step.width || shown.height != step.height)
            return false;
          wrong = wrongPixels(shown, frame, step.scale, step.left, step.top, first);
          return wrong == 0;
        },
        10000, 50);
    EXPECT_EQ(wrong, 0) << first;
    // The window takes its new size while the next frame is not drawn yet: it is drawn again
    // whole at the new scale, then changes in the rows of the next frame alone.
    if (n == 1) {
      ASSERT_TRUE(x_.resize(window, 1000, 700));
      wrong = -1;
      testsupport::waitUntil(
          [&] {
            const testsupport::WindowImage shown = x_.image(window);
            if (shown.width != 1000 || shown.height != 700)
              return false;
            wrong = wrongPixels(shown, frame, 1, 180, 110, first);
            return wrong == 0;
          },
          10000, 50);
      EXPECT_EQ(wrong, 0) << "after the resize: " << first;
    }
    ASSERT_TRUE(x_.sendKey(window, "k"));
  }
  EXPECT_EQ(run.finish(), 0) << run.out() << run.err();
}

TEST(WindowWithoutDesktop, AskedForWithoutAnXServerTheScreenStaysInTextMode) {
  testsupport::TempDir dir;
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  testsupport::Outcome run = testsupport::run(forked([&] { showInWindow(dir.file("frame")); }));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "no window\n");
}

}  // namespace
