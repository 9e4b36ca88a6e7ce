// Inputs the fuzzers turned up, kept as cases, and the ends of the six-byte real's range.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/real48.h"
#include "plot/plot.h"

namespace {

// The scenario's own window.
const WorldRect scenarioWindow{-20.0L, -20.0L, 34.0940581542351454L, 19.4L};

bool withinOneUlp(Vec2 p, WorldRect w) {
  return p.x >= std::nextafter(w.xmin, -HUGE_VALL) && p.x <= std::nextafter(w.xmax, HUGE_VALL) &&
         p.y >= std::nextafter(w.ymin, -HUGE_VALL) && p.y <= std::nextafter(w.ymax, HUGE_VALL);
}

// Segments that end a hair beyond a corner. The point computed on one edge lies beyond the
// neighbouring edge by rounding and the point computed on that edge beyond the first again, so a
// clipper that only repeats its moves never stops. The end point belongs at the corner.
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

// The largest magnitude of the format, and the first one that rounds beyond it (the first dropped
// bit set on top of 40 ones): one ulp of the extended format apart.
TEST(Real48Regressions, TheLastValueBeforeOverflowNarrowsAndTheNextEndsTheRunWith205) {
  const Real largest = std::ldexp(2.0L - std::ldexp(1.0L, -39), 126);
  const Real overflowFrom = std::ldexp(2.0L - std::ldexp(1.0L, -40), 126);
  const Real below = std::nextafter(overflowFrom, 0.0L);
  EXPECT_EQ(Real48(below).toReal(), largest);
  EXPECT_EQ(Real48(-below).toReal(), -largest);
  EXPECT_EQ(Real48(below).bytes(), (Real48::Bytes{255, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  for (Real x : {overflowFrom, -overflowFrom, std::ldexp(1.0L, 127), -HUGE_VALL})
    EXPECT_EXIT(Real48{x}, testing::ExitedWithCode(205), "") << static_cast<double>(x);
}

}  // namespace
