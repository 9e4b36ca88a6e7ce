// Region codes and the segment clipper on the scenario's window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/plot/screen_and_channel.h"

namespace {

// The neighbours of a nonzero normal x, one unit in the last place above and below it.
Real nextMagnitude(Real x, bool larger) {
  RealBits b = realBits(x);
  if (larger && b.significand == ~0ULL) {
    b.significand = 1ULL << 63;
    ++b.signExponent;
  } else if (!larger && b.significand == 1ULL << 63) {
    b.significand = ~0ULL;
    --b.signExponent;
  } else {
    b.significand += larger ? 1 : -1;
  }
  return realFromBits(b);
}
Real above(Real x) {
  return nextMagnitude(x, x > 0);
}
Real below(Real x) {
  return nextMagnitude(x, x < 0);
}

using plottest::PlotTest;

class Clipping : public PlotTest {
 protected:
  void SetUp() override {
    PlotTest::SetUp();
    plottest::setScenarioWindow();
    w = plotState.clipWindow;
  }
  WorldRect w;
};

std::uint8_t codeOf(Real x, Real y, WorldRect window) {
  std::uint8_t code = 0xFF;
  outcode(x, y, code, window);
  return code;
}

TEST_F(Clipping, OutcodeCountsEdgesAndCornersAsInside) {
  struct Row {
    Real x, y;
    std::uint8_t code;
  };
  const Row rows[] = {
      {0, 0, 0},
      {w.xmin, w.ymin, 0},
      {w.xmax, w.ymax, 0},
      {w.xmin, w.ymax, 0},
      {w.xmax, 0, 0},
      {0, w.ymin, 0},
      {-30, 30, 9},
      {40, -30, 6},
      {0, 30, 8},
      {0, -30, 4},
      {40, 0, 2},
      {-30, 0, 1},
      {above(w.xmax), above(w.ymax), 10},
      {below(w.xmin), below(w.ymin), 5},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(codeOf(r.x, r.y, w), r.code)
        << "(" << static_cast<double>(r.x) << ", " << static_cast<double>(r.y) << ")";
  }
}

struct ClipRow {
  std::string name;
  Vec2 p1, p2;
  bool visible;
  Vec2 q1, q2;  // the end points afterwards
};

// Every intersection comes from the end points as they were passed in, so the results are exact to
// the last bit: each expected value is the edge formula on the original points.
TEST_F(Clipping, CutsSegmentsAtTheEdgesFromTheEndPointsAsPassedIn) {
  const std::vector<ClipRow> rows = {
      {"inside, unchanged", {-5, -5}, {10, 12}, true, {-5, -5}, {10, 12}},
      {"beyond the top edge", {-30, 30}, {50, 30}, false, {-30, 30}, {50, 30}},
      {"beyond the left edge", {-30, -30}, {-25, 40}, false, {-30, -30}, {-25, 40}},
      {"entering left, leaving right",
       {-30, 0},
       {50, 10},
       true,
       {-20, 1.25L},
       {w.xmax, (10 * (w.xmax + 30)) / 80}},
      {"the scenario's line",
       {-3.99999999L, -201.9999999999L},
       {-3.99999999L, 197.9999999999L},
       true,
       {-3.99999999L, -20},
       {-3.99999999L, w.ymax}},
      {"through the lower-left corner",
       {-30, -30},
       {40, 40},
       true,
       {-20, -20},
       {(70 * (w.ymax + 30)) / 70 - 30, w.ymax}},
      // Codes 8 and 2, no bit in common: the first end point goes onto the top edge, right of the
      // window, and then the two share the right bit. The second end point is never touched.
      {"misses the upper-right corner",
       {30, 30},
       {40, 15},
       false,
       {(10 * (w.ymax - 30)) / -15 + 30, w.ymax},
       {40, 15}},
      // Above and left: onto the top edge at x = -44.2, then onto the left edge. From the points
      // passed in, y is -600 / 32 + 20 = 1.25 exactly; from the point on the top edge it would
      // come out a few units of the last place off.
      {"above and left, two moves", {-45, 20}, {-13, -4}, true, {-20, 1.25L}, {-13, -4}},
      {"from a corner outwards",
       {w.xmax, w.ymax},
       {50, 30},
       true,
       {w.xmax, w.ymax},
       {w.xmax, w.ymax}},
      {"a point inside", {3, 4}, {3, 4}, true, {3, 4}, {3, 4}},
      {"a point outside", {50, 4}, {50, 4}, false, {50, 4}, {50, 4}},
  };
  for (const ClipRow& r : rows) {
    Vec2 a = r.p1;
    Vec2 b = r.p2;
    bool visible = !r.visible;
    clipSegment(a, b, w, visible);
    EXPECT_EQ(visible, r.visible) << r.name;
    EXPECT_EQ(a.x, r.q1.x) << r.name;
    EXPECT_EQ(a.y, r.q1.y) << r.name;
    EXPECT_EQ(b.x, r.q2.x) << r.name;
    EXPECT_EQ(b.y, r.q2.y) << r.name;
  }
}

bool inside(Vec2 p, WorldRect window) {
  return codeOf(p.x, p.y, window) == 0;
}

// Segments through the corners (and through points a hair beside them) at many angles, and
// segments along and just beside the edges. Near a corner the point computed on one edge can lie
// beyond the other edge by rounding, and the naive loop would go back and forth for ever; here it
// must end, a visible result must lie in the window, a segment with an end inside must stay
// visible with that end untouched, and a rejected segment keeps its second end point.
TEST_F(Clipping, EndsAndStaysInTheWindowNearCornersAndEdges) {
  struct Segment {
    Vec2 p1, p2;
  };
  std::vector<Segment> segments;
  const Vec2 corners[] = {{w.xmin, w.ymin}, {w.xmax, w.ymin}, {w.xmax, w.ymax}, {w.xmin, w.ymax}};
  const Real nudges[] = {0, 1e-16L, -1e-16L, 1e-12L, -1e-12L};
  const int angles = 360;
  for (const Vec2& corner : corners) {
    for (Real nx : nudges) {
      for (Real ny : nudges) {
        const Vec2 c{corner.x + nx, corner.y + ny};
        for (int k = 0; k < angles; ++k) {
          const Real t = (2 * 3.141592653589793238462643383279502884_r * k + 0.001_r) / angles;
          const Vec2 d{realCos(t), realSin(t)};
          for (Real a : {7.3L, 61.0L}) {
            segments.push_back({{c.x - a * d.x, c.y - a * d.y}, {c.x + a * d.x, c.y + a * d.y}});
            segments.push_back({{c.x + a * d.x, c.y + a * d.y}, {c.x - a * d.x, c.y - a * d.y}});
          }
        }
      }
    }
  }
  // Along the edges, exactly on them and a hair outside, nearly parallel.
  for (Real off : {0.0L, 1e-15L, -1e-15L}) {
    for (Real tilt : {0.0L, 1e-14L, -1e-14L}) {
      segments.push_back({{-40, w.ymax + off}, {50, w.ymax + off + tilt}});
      segments.push_back({{-40, w.ymin - off}, {50, w.ymin - off + tilt}});
      segments.push_back({{w.xmin - off, -40}, {w.xmin - off + tilt, 40}});
      segments.push_back({{w.xmax + off, 40}, {w.xmax + off + tilt, -40}});
    }
  }

  int visibleCount = 0;
  for (const Segment& s : segments) {
    Vec2 a = s.p1;
    Vec2 b = s.p2;
    bool visible = false;
    clipSegment(a, b, w, visible);
    const std::string where = "segment (" + std::to_string(static_cast<double>(s.p1.x)) + ", " +
                              std::to_string(static_cast<double>(s.p1.y)) + ") to (" +
                              std::to_string(static_cast<double>(s.p2.x)) + ", " +
                              std::to_string(static_cast<double>(s.p2.y)) + ")";
    if (visible) {
      ++visibleCount;
      ASSERT_TRUE(inside(a, w) && inside(b, w)) << where;
    } else {
      ASSERT_EQ(b.x, s.p2.x) << where;
      ASSERT_EQ(b.y, s.p2.y) << where;
    }
    if (inside(s.p1, w)) {
      ASSERT_TRUE(visible) << where;
      ASSERT_TRUE(a.x == s.p1.x && a.y == s.p1.y) << where;
    }
    if (inside(s.p2, w)) {
      ASSERT_TRUE(visible) << where;
      ASSERT_TRUE(b.x == s.p2.x && b.y == s.p2.y) << where;
    }
  }
  EXPECT_GT(visibleCount, 0);
}

// The scenario's own window.
const WorldRect scenarioWindow{-20.0L, -20.0L, 34.0940581542351454L, 19.4L};

bool withinOneUlp(Vec2 p, WorldRect w) {
  return p.x >= below(w.xmin) && p.x <= above(w.xmax) && p.y >= below(w.ymin) &&
         p.y <= above(w.ymax);
}

// Found by the clipping fuzzer: segments that end a hair beyond a corner. The point computed on one
// edge lies beyond the neighbouring edge by rounding and the point computed on that edge beyond the
// first again, so a clipper that only repeats its moves never stops. The end point belongs at the
// corner.
TEST(ClipperRegressions, EndsAtTheCornerWhenTheEdgePointsKeepMissingIt) {
  struct Case {
    WorldRect window;
    Vec2 p1, p2;
    Vec2 corner;  // where p2 belongs
  };
  const Case cases[] = {
      {scenarioWindow,
       {-0xa.6844096d1127292p+1L, -0xap+1L},
       {0x8.86051a383e3d6a6p+2L, 0x9.b33346e66666664p+1L},
       {scenarioWindow.xmax, scenarioWindow.ymax}},
  };
  for (const Case& c : cases) {
    Vec2 p1 = c.p1;
    Vec2 p2 = c.p2;
    bool visible = false;
    clipSegment(p1, p2, c.window, visible);  // a hang here is the fault
    ASSERT_TRUE(visible);
    EXPECT_TRUE(withinOneUlp(p1, c.window) && withinOneUlp(p2, c.window));
    EXPECT_EQ(p1.x, c.window.xmin);  // p1 lies left of the window, on its bottom edge's line
    EXPECT_NEAR(static_cast<double>(p2.x), static_cast<double>(c.corner.x), 1e-15);
    EXPECT_NEAR(static_cast<double>(p2.y), static_cast<double>(c.corner.y), 1e-15);
  }
}

}  // namespace
