// The scenario's arithmetic: the two constants to the bit, the vector operations, the solver's
// tolerance edges and the intersection, the built-in scene included.
#include "scenario/geometry.h"

#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The exact value in hexadecimal, so that a failure shows which last bit differs.
std::string hex(Real x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%La", static_cast<long double>(x));
  return buf;
}

std::string bytesOf(Real x) {
  unsigned char b[10];
  std::memcpy(b, &x, sizeof b);
  std::string s;
  for (unsigned char c : b) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", c);
    s += buf;
  }
  return s;
}

// True when x is the 80-bit value nearest to 10^-k, checked with integers alone: x = m / 2^n, and
// the nearest one has |m 10^k - 2^n| <= 10^k / 2.
bool nearestToPowerOfTen(Real x, int k) {
  unsigned char b[10];
  std::memcpy(b, &x, sizeof b);
  std::uint64_t m;
  std::uint16_t e;
  std::memcpy(&m, b, 8);
  std::memcpy(&e, b + 8, 2);
  const int n = -(static_cast<int>(e) - 16383 - 63);
  __int128 p = 1;
  for (int i = 0; i < k; ++i)
    p *= 10;
  __int128 diff = static_cast<__int128>(m) * p - (static_cast<__int128>(1) << n);
  if (diff < 0)
    diff = -diff;
  return 2 * diff <= p;
}

// With the x87 traps armed, as in a run: a division by zero or an invalid operation in any of these
// would end the test process with its run-time error.
class NumbersArmed : public ::testing::Test {
 protected:
  void SetUp() override { runtimeStart(); }
  void TearDown() override { realQuietTraps(); }
};

TEST(NumbersConstants, BitPatterns) {
  EXPECT_EQ(bytesOf(quadraticTolerance), bytesOf(1.0e-6_r));
  EXPECT_TRUE(nearestToPowerOfTen(quadraticTolerance, 6));

  // One unit in the last place above the value nearest 1e-12, which is not itself the nearest.
  EXPECT_EQ(bytesOf(lengthEpsilon), bytesOf(realNextAfter(1.0e-12_r, 1)));
  EXPECT_TRUE(nearestToPowerOfTen(realNextAfter(lengthEpsilon, 0), 12));
  EXPECT_FALSE(nearestToPowerOfTen(lengthEpsilon, 12));
}

TEST(NumbersVectors, NearZeroIsStrict) {
  EXPECT_FALSE(nearZero(1.0e-6L, 1.0e-6L));
  EXPECT_FALSE(nearZero(-1.0e-6L, 1.0e-6L));
  EXPECT_TRUE(nearZero(-0.5e-6L, 1.0e-6L));
  EXPECT_TRUE(nearZero(0.0L, 1.0e-6L));
}

TEST_F(NumbersArmed, VectorsLengthCarriesTheEpsilon) {
  Real length = 0;
  vecLength({3, 4}, length);
  EXPECT_EQ(hex(length), hex(5.0000000000001L));
  vecLength({0, 0}, length);
  EXPECT_EQ(hex(length), hex(realSqrt(lengthEpsilon)));
}

TEST_F(NumbersArmed, VectorsScaleToIntoItsOwnInput) {
  Vec2 v{0, 1};
  vecScaleTo(v, 1, v);
  EXPECT_EQ(hex(v.x), hex(0.0L));
  EXPECT_EQ(hex(v.y), hex(0.9999999999995L));

  Vec2 zero{0, 0};
  vecScaleTo(zero, 1, zero);
  EXPECT_EQ(zero.x, 0.0L);
  EXPECT_EQ(zero.y, 0.0L);
}

TEST(NumbersVectors, SubCombineDotLinePoint) {
  Vec2 r;
  vecSub({1.5L, -2}, {0.25L, 3}, r);
  EXPECT_EQ(r.x, 1.25L);
  EXPECT_EQ(r.y, -5.0L);

  vecCombine(2, -3, {1, 4}, {5, -1}, r);
  EXPECT_EQ(r.x, -13.0L);
  EXPECT_EQ(r.y, 11.0L);

  Real d = 0;
  vecDot({3, 4}, {5, -6}, d);
  EXPECT_EQ(d, -9.0L);

  Vec2 point{7, 7};
  linePoint({{1, 2}, {0.5L, -1}}, 4, point);
  EXPECT_EQ(point.x, 3.0L);
  EXPECT_EQ(point.y, -2.0L);
}

// Outputs the solver leaves alone keep this value.
constexpr Real untouched = 77;

struct QuadraticCase {
  const char* name;
  Real a, b, c;
  std::int16_t count;
  Real t1, t2;
};

TEST_F(NumbersArmed, SolverCases) {
  const Real tol = quadraticTolerance;
  const Real root = realSqrt(tol) / 2.0L;
  const QuadraticCase cases[] = {
      {"no equation", 0, 0, 5, 0, untouched, untouched},
      {"linear", 0, 2, -4, 1, 2, 2},
      {"a below tolerance is linear", 0.9e-6L, 2, -4, 1, 2, 2},
      {"exchanged", 1, 0, -4, 2, -2, 2},
      {"already ordered", -1, 0, 4, 2, -2, 2},
      {"no real root", 1, 0, 1, 0, untouched, untouched},
      {"double root", 1, 2, 1, 1, -1, -1},
      // b = 0 and c = -d/4 give the discriminant d exactly.
      {"discriminant at +tolerance", 1, 0, -tol / 4.0L, 2, -root, root},
      {"discriminant at -tolerance", 1, 0, tol / 4.0L, 0, untouched, untouched},
      {"discriminant inside tolerance", 1, 0, -tol / 8.0L, 1, -0.0L, -0.0L},
      {"negative discriminant inside tolerance", 1, 0, tol / 8.0L, 1, -0.0L, -0.0L},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::int16_t count = -1;
    Real t1 = untouched;
    Real t2 = untouched;
    solveQuadratic(k.a, k.b, k.c, count, t1, t2);
    EXPECT_EQ(count, k.count);
    EXPECT_EQ(hex(t1), hex(k.t1));
    EXPECT_EQ(hex(t2), hex(k.t2));
  }
}

struct IntersectCase {
  const char* name;
  Line2 line;
  Circle2 circle;
  std::int16_t count;
  Real t1, t2;
  Vec2 p1, p2;
};

TEST_F(NumbersArmed, IntersectionCases) {
  // The built-in scene: x = -3.99999999, 1e-8 inside the tangent x = -4, with the direction as
  // scaling (0, 1) to length 1 leaves it.
  Line2 scene{{-3.99999999L, -2}, {0, 1}};
  vecScaleTo(scene.dir, 1, scene.dir);
  const Circle2 sceneCircle{{6, 0}, 10};
  const Vec2 sceneTouch{-3.99999999L, -0x8.cbcccp-42L};  // -1.99999999200839e-12
  const Vec2 keep{untouched, untouched};

  const IntersectCase cases[] = {
      {"built-in scene is a tangent", scene, sceneCircle, 1, 1.999999999999L, 1.999999999999L,
       sceneTouch, sceneTouch},
      {"exact tangent", {{-4, -2}, {0, 1}}, sceneCircle, 1, 2, 2, {-4, 0}, {-4, 0}},
      {"through the centre", {{6, 0}, {1, 0}}, sceneCircle, 2, -10, 10, {-4, 0}, {16, 0}},
      {"secant, first point along the direction first",
       {{6, -20}, {0, 1}},
       sceneCircle,
       2,
       10,
       30,
       {6, -10},
       {6, 10}},
      {"miss", {{-5, 0}, {0, 1}}, sceneCircle, 0, untouched, untouched, keep, keep},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::int16_t count = -1;
    Real t1 = untouched;
    Real t2 = untouched;
    Vec2 p1 = keep;
    Vec2 p2 = keep;
    intersectLineCircle(k.line, k.circle, count, t1, t2, p1, p2);
    EXPECT_EQ(count, k.count);
    EXPECT_EQ(hex(t1), hex(k.t1));
    EXPECT_EQ(hex(t2), hex(k.t2));
    EXPECT_EQ(hex(p1.x), hex(k.p1.x));
    EXPECT_EQ(hex(p1.y), hex(k.p1.y));
    EXPECT_EQ(hex(p2.x), hex(k.p2.x));
    EXPECT_EQ(hex(p2.y), hex(k.p2.y));
  }
}

// The tolerance makes every line within about 2.5e-8 of the tangent x = -4 a tangent: the scene's
// 1e-8 inside and 1e-8 outside both touch; 1e-7 inside cuts, 1e-7 outside misses.
TEST_F(NumbersArmed, IntersectionTangentDecisionAroundTheScene) {
  const Circle2 circle{{6, 0}, 10};
  struct {
    Real x;
    std::int16_t count;
  } const lines[] = {{-3.99999999L, 1}, {-3.9999999L, 2}, {-4.0000001L, 0}, {-4.00000001L, 1}};
  for (const auto& k : lines) {
    SCOPED_TRACE(hex(k.x));
    Line2 line{{k.x, -2}, {0, 1}};
    vecScaleTo(line.dir, 1, line.dir);
    std::int16_t count = -1;
    Real t1 = 0;
    Real t2 = 0;
    Vec2 p1;
    Vec2 p2;
    intersectLineCircle(line, circle, count, t1, t2, p1, p2);
    EXPECT_EQ(count, k.count);
    EXPECT_LE(t1, t2);
  }
}

}  // namespace
