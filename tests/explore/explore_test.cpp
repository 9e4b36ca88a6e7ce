// The exploration's parts in the test's own process: its frames against the plain run's screen, the
// steps it refuses, and the numbers of the command line it prints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/runtime.h"
#include "plot/plot.h"
#include "scenario/explore.h"
#include "scenario/scenario.h"

namespace {

// The plain run's screen at its key wait, on the offscreen display.
class Frames : public testing::Test {
 protected:
  void SetUp() override {
    runtimeStart();
    setenv("SCHNITT_DISPLAY", "offscreen", 1);
    unsetenv("SCHNITT_SCREENSHOT");
    plotLibraryInit();
    setupRunPlot(false);
    drawAndReport();
    drawEndMarker();
    plain_ = gfxFramebuffer().pixels;
  }
  void TearDown() override { gfxClose(); }

  std::vector<std::uint8_t> screen() const {
    const auto& p = gfxFramebuffer().pixels;
    return std::vector<std::uint8_t>(p.begin(), p.end());
  }

  decltype(Framebuffer::pixels) plain_{};
};

bool isHandleColour(std::uint8_t c) {
  return c == 14 || c == 12;
}

// Every frame is the plain run's screen pixel for pixel but where a handle lies; the handles are in
// colours the scene never draws, the selected one filled and the pointed one framed.
TEST_F(Frames, AreThePlainScreenApartFromTheHandles) {
  for (std::uint8_t c : plain_)
    ASSERT_FALSE(isHandleColour(c)) << "the scene itself uses colour " << int(c);
  const ExploreScene scene = startingScene();
  drawFrame(scene, false, true, 0, 2);
  const std::vector<std::uint8_t> framed = screen();
  int differing = 0;
  int handlePixels = 0;
  for (std::size_t i = 0; i < framed.size(); ++i) {
    handlePixels += isHandleColour(framed[i]);
    differing += !isHandleColour(framed[i]) && framed[i] != plain_[i];
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(handlePixels, 0);
  // Each handle in yellow at its place; the selected one (the line's point) filled, the pointed one
  // (the centre) framed in light red.
  for (int h = 0; h < handleCount; ++h) {
    DevicePoint at{};
    DevicePoint plotter{};
    worldToDevice(handlePoint(scene, static_cast<Handle>(h)), at, plotter);
    EXPECT_EQ(framed[at.y * 640 + at.x + 3], 14) << "handle " << h;
    EXPECT_EQ(framed[at.y * 640 + at.x] == 14, h == 0) << "handle " << h;
    EXPECT_EQ(framed[at.y * 640 + at.x + 5] == 12, h == 2) << "handle " << h;
  }
  // Without the handles, drawn afresh over a used screen: the plain screen exactly.
  drawFrame(scene, false, false, -1, -1);
  EXPECT_TRUE(screen() == std::vector<std::uint8_t>(plain_.begin(), plain_.end()));
}

// Steps that leave a scene the run cannot draw or a command line cannot give are refused, and the
// scene stays as it was.
TEST_F(Frames, RefusedStepsLeaveTheSceneAsItWas) {
  const ExploreScene start = startingScene();
  struct Case {
    const char* what;
    Handle handle;
    bool put;  // put at (x, y) rather than moved by it
    Real x;
    Real y;
  };
  const Case cases[] = {
      {"the direction onto the line's point", Handle::lineDirection, true, start.base.x,
       start.base.y},
      {"the radius to 0", Handle::radius, true, start.centre.x, start.centre.y},
      {"the radius below 0", Handle::radius, false, -11.0L, 0},
      {"the centre beyond the limit", Handle::centre, false, exploreLimit, 0},
      {"the point beyond the limit", Handle::linePoint, true, 0, -2.0L * exploreLimit},
  };
  for (const Case& c : cases) {
    ExploreScene scene = start;
    const bool taken =
        c.put ? putHandle(scene, c.handle, Vec2{c.x, c.y}) : moveHandle(scene, c.handle, c.x, c.y);
    EXPECT_FALSE(taken) << c.what;
    EXPECT_TRUE(scene == start) << c.what;
  }
  // Steps within reason are taken: the direction handle turns the line, the radius follows it.
  ExploreScene scene = start;
  ASSERT_TRUE(putHandle(scene, Handle::lineDirection, Vec2{start.base.x + 1, start.base.y}));
  EXPECT_EQ(scene.dir.x, 1.0L);
  EXPECT_EQ(scene.dir.y, 0.0L);
  ASSERT_TRUE(putHandle(scene, Handle::radius, Vec2{6, 3}));
  EXPECT_EQ(scene.radius, 3.0L);
}

// Each number is printed with the fewest digits (21 at most) that read back as the same extended
// value, in plain form where that is short.
TEST(CommandLine, NumbersReadBackBitForBit) {
  struct Case {
    Real value;
    const char* text;  // nullptr: only the round trip is checked
  };
  const Case cases[] = {
      {-3.99999999L, "-3.99999999"},
      {10.0L, "10"},
      {0.5L, "0.5"},
      {-0.0L, "-0"},
      {0.1L, "0.1"},
      {1.0L / 3.0L, nullptr},
      {std::nextafter(10.0L, 11.0L), nullptr},
      {1.0e-30L, "1e-30"},
      {0.9999999999995L, "0.9999999999995"},
      {std::sqrt(2.0L) * 1.0e11L, nullptr},
  };
  for (const Case& c : cases) {
    const std::string text = roundTripDecimal(c.value);
    const Real back = std::strtold(text.c_str(), nullptr);
    EXPECT_TRUE(back == c.value && std::signbit(back) == std::signbit(c.value)) << text;
    int digits = 0;
    for (char ch : text.substr(0, text.find('e')))
      digits += ch >= '0' && ch <= '9';
    EXPECT_LE(digits, 21) << text;
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text);
    }
  }
  EXPECT_EQ(sceneCommandLine(startingScene()), "schnitt --line -3.99999999,-2,0,1 --circle 6,0,10");
}

}  // namespace
