// The world primitives on the real framebuffer and, with plot output on, on the plot channel.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/plot/screen_and_channel.h"

namespace {

using plottest::pixelsOf;
using plottest::PixelSpan;

using Primitives = plottest::SceneScreenTest;

struct Endpoint {
  int x, y;
};

struct DrawRow {
  std::string name;
  std::function<void()> draw;
  int colour;
  int pixels;                 // how many pixels of the colour it leaves
  std::vector<Endpoint> lit;  // pixels that must carry the colour
  Vec2 current;               // currentPoint afterwards
};

// Lines against the scenario's window with square pixels: the pixels they light and where they
// leave the current point.
TEST_F(Primitives, WorldLinesDrawTheirClippedPartAndMoveTheCurrentPoint) {
  const WorldRect w = plotState.world;
  const Vec2 unchanged{123, 456};
  const std::vector<DrawRow> rows = {
      {"across the window",
       [] {
         worldLine({-30, 0}, {50, 10}, 2);
       },
       2,
       640,
       {{0, 222}, {639, 142}},
       {w.xmax, (10 * (w.xmax + 30)) / 80}},
      {"the scenario's line",
       [] {
         worldLine({-3.99999999L, -201.9999999999L}, {-3.99999999L, 197.9999999999L}, 2);
       },
       2,
       466,
       {{189, 473}, {189, 8}},
       {-3.99999999L, w.ymax}},
      {"through the lower-left corner",
       [] {
         worldLine({-30, -30}, {40, 40}, 14);
       },
       14,
       466,
       {{0, 473}, {465, 8}},
       {19.4L, 19.4L}},
      {"wholly above",
       [] {
         worldLine({-30, 30}, {50, 30}, 2);
       },
       2,
       0,
       {},
       {50, 30}},
      {"from the corner outwards",
       [] {
         worldLine({plotState.world.xmax, plotState.world.ymax}, {50, 30}, 2);
       },
       2,
       1,
       {{639, 8}},
       {w.xmax, w.ymax}},
      {"a point inside",
       [] {
         worldLine({0, 0}, {0, 0}, 5);
       },
       5,
       1,
       {{236, 237}},
       {0, 0}},
      {"a point outside",
       [] {
         worldLine({40, 0}, {40, 0}, 5);
       },
       5,
       0,
       {},
       {40, 0}},
      {"misses the corner",
       [] {
         worldLine({30, 30}, {40, 15}, 2);
       },
       2,
       0,
       {},
       {40, 15}},
      {"the frame",
       [] { worldRect(plotState.world, 8); },
       8,
       2 * 640 + 2 * 466 - 4,
       {{0, 473}, {639, 473}, {639, 8}, {0, 8}},
       unchanged},
      {"a rectangle beyond the lower-right corner",
       [] {
         worldRect({40, -50, 60, -40}, 8);
       },
       8,
       1,
       {{639, 473}},
       unchanged},
  };
  for (const DrawRow& r : rows) {
    gfxClear();
    plotState.currentPoint = unchanged;
    r.draw();
    const PixelSpan span = pixelsOf(r.colour);
    EXPECT_EQ(span.count, r.pixels) << r.name;
    for (const Endpoint& e : r.lit) {
      EXPECT_EQ(gfxFramebuffer().at(e.x, e.y), r.colour) << r.name << " at " << e.x << ", " << e.y;
    }
    EXPECT_NEAR(static_cast<double>(plotState.currentPoint.x), static_cast<double>(r.current.x),
                1e-14)
        << r.name;
    EXPECT_NEAR(static_cast<double>(plotState.currentPoint.y), static_cast<double>(r.current.y),
                1e-14)
        << r.name;
  }
}

TEST_F(Primitives, MovesKeepTheUnclampedPointAndLinesKeepThePosition) {
  worldMoveTo({-30, 0});
  std::int16_t x = -1;
  std::int16_t y = -1;
  gfxPosition(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 237);
  EXPECT_EQ(plotState.currentPoint.x, -30);
  EXPECT_EQ(plotState.currentPoint.y, 0);
  EXPECT_EQ(pixelsOf(15).count, 0);

  worldLine({0, 0}, {10, 5}, 2);  // drawn between its own points: the position stays
  gfxPosition(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 237);

  worldRect(plotState.world, 8);  // ends where it started, at the lower-left corner
  gfxPosition(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 473);
}

// Chords from the current point that leave the window over its right edge shrink to dots where
// the chain left it, and the first chord that ends inside again starts from there.
TEST_F(Primitives, AChainOfChordsComesBackFromWhereItLeft) {
  const Real xmax = plotState.world.xmax;
  plotState.currentPoint = {30, 0};
  struct Step {
    Vec2 to;
    Vec2 current;
  };
  const Step steps[] = {
      {{40, 0}, {xmax, 0}},
      {{40, 5}, {xmax, 0}},
      {{45, -3}, {xmax, 0}},
      {{30, 5}, {30, 5}},
  };
  int before = 0;
  for (const Step& s : steps) {
    worldLine(plotState.currentPoint, s.to, 2);
    EXPECT_TRUE(plotState.segmentVisible);
    EXPECT_EQ(plotState.currentPoint.x, s.current.x);
    EXPECT_EQ(plotState.currentPoint.y, s.current.y);
    if (s.current.x == xmax) {
      // Nothing new: the dot lands on the end of the first chord.
      if (before != 0) {
        EXPECT_EQ(pixelsOf(2).count, before);
      }
      before = pixelsOf(2).count;
    }
  }
  DevicePoint exit;
  DevicePoint back;
  DevicePoint unused;
  worldToDevice({xmax, 0}, exit, unused);
  worldToDevice({30, 5}, back, unused);
  EXPECT_EQ(exit.x, 639);
  const int dx = exit.x - back.x;
  const int dy = exit.y - back.y;                           // the chord runs up the screen
  EXPECT_EQ(pixelsOf(2).count, before + std::max(dx, dy));  // the last chord adds its own pixels
  EXPECT_EQ(gfxFramebuffer().at(back.x, back.y), 2);
}

// Lines are clipped to clipWindow, while every point is clamped into the world window itself; the
// two differ once the world's corner has moved after the window was set.
TEST_F(Primitives, ClipToTheClipWindowAndClampToTheWorld) {
  plotState.clipWindow = {-10, -10, 10, 10};
  worldLine({-30, 0}, {50, 0}, 2);
  const plottest::PixelSpan span = pixelsOf(2);
  EXPECT_EQ(span.count, 354 - 118 + 1);  // from the image of x = -10 to that of x = 10
  EXPECT_EQ(span.left, 118);
  EXPECT_EQ(span.right, 354);
  EXPECT_EQ(span.top, 237);
  EXPECT_EQ(plotState.currentPoint.x, 10);

  worldMoveTo({-15, 30});  // inside the world across, above it: onto its top edge
  std::int16_t x = -1;
  std::int16_t y = -1;
  gfxPosition(x, y);
  EXPECT_EQ(x, 59);
  EXPECT_EQ(y, 8);
}

TEST_F(Primitives, MirrorOnThePlotterByteForByte) {
  plottest::PlotterCapture capture;
  plottest::setPlotterPaper(0);
  worldLine({-30, 0}, {50, 10}, 2);
  worldMoveTo({-30, 0});
  worldRect(plotState.world, 8);
  worldLine({-30, 30}, {50, 30}, 2);  // invisible: nothing
  EXPECT_EQ(capture.bytes(),
            "PU;PA0,4265;SP2;PD;PA10859,5623;"
            "PU;PA0,4015;"
            "PU;PA0,0;SP8;PD;PA10859,0;SP8;PD;PA10859,7909;SP8;PD;PA0,7909;SP8;PD;PA0,0;PU");
}

TEST_F(Primitives, WriteNothingWithPlotOutputOff) {
  plottest::PlotterCapture capture;
  worldLine({-30, 0}, {50, 10}, 2);
  worldMoveTo({-30, 0});
  worldRect(plotState.world, 8);
  EXPECT_EQ(capture.bytes(), "");
  EXPECT_GT(pixelsOf(2).count, 0);
}

}  // namespace
