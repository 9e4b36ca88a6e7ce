// The six-byte real: layout, exact widening, narrowing with ties away from zero, overflow.
#include "platform/numbers/real48.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/runtime/runtime.h"
#include "tests/support/child.h"
#include "tests/support/runtime_error.h"

namespace {

using Bytes = Real48::Bytes;

// 2^n, for n within the range of normals.
Real powerOfTwo(int n) {
  return realFromBits({1ULL << 63, static_cast<std::uint16_t>(16383 + n)});
}

TEST(Real48, Layout) {
  struct Case {
    Real value;
    Bytes bytes;
  };
  const Case cases[] = {
      {0.0L, {0, 0, 0, 0, 0, 0}},
      {-0.0L, {0, 0, 0, 0, 0, 0}},
      {1.0L, {129, 0, 0, 0, 0, 0}},
      {-1.0L, {129, 0, 0, 0, 0, 0x80}},
      {0.5L, {128, 0, 0, 0, 0, 0}},
      {10.0L, {132, 0, 0, 0, 0, 0x20}},
      {-1.5L, {129, 0, 0, 0, 0, 0xC0}},
      {powerOfTwo(126) * (2 - powerOfTwo(-39)), {255, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {powerOfTwo(-128), {1, 0, 0, 0, 0, 0}},
      {powerOfTwo(-129), {0, 0, 0, 0, 0, 0}},  // too small for the format: 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Real48(c.value).bytes(), c.bytes) << static_cast<double>(c.value);
    if (c.value != 0 && c.bytes[0] != 0) {
      EXPECT_EQ(Real48::fromBytes(c.bytes).toReal(), c.value);
    }
  }
}

TEST(Real48, NarrowingRoundsHalfAwayFromZeroOnTheFirstDroppedBit) {
  const Real one = 1;
  const Real unit = powerOfTwo(-39);          // last place kept
  const Real half = powerOfTwo(-40);          // the first dropped bit
  const Real below = half - powerOfTwo(-63);  // just below the tie
  struct Case {
    Real in;
    Real out;
  };
  const Case cases[] = {
      {one + half, one + unit},
      {-(one + half), -(one + unit)},
      {one + below, one},
      {-(one + below), -one},
      {one + unit + half, one + 2 * unit},
      {2 - half, 2},  // carries into the exponent
      {-(2 - half), -2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Real48(c.in).toReal(), c.out) << static_cast<double>(c.in);
}

TEST(Real48, ValuesOfTheTicks) {
  const Real tick = Real48(0.3_r).toReal();
  EXPECT_NEAR(static_cast<double>(tick), 0.3000000000001819, 5e-17);
  const Real third = Real48(Real{1} / 3).toReal();
  EXPECT_NEAR(static_cast<double>(third), 1.0 / 3.0, 1e-12);
  const Real minor = Real48(tick * third).toReal();
  EXPECT_NEAR(static_cast<double>(minor), 0.1, 5e-13);
  // Widening then narrowing again gives the same six bytes.
  for (Real x : {tick, third, minor, Real48(0.001_r).toReal(), Real48(-123.456_r).toReal()})
    EXPECT_EQ(Real48(x).toReal(), x);
}

TEST(Real48, TooLargeEndsTheRunWith205) {
  for (Real x : {Real{1e39_r}, -1e39_r, powerOfTwo(127) - powerOfTwo(86)}) {
    const testsupport::Outcome child = testsupport::run(testsupport::forked([x] {
      runtimeStart();  // the run-time reports a fault of the numbers
      Real48 r(x);
    }));
    EXPECT_EQ(child.status, 205);
    EXPECT_TRUE(testsupport::isRuntimeErrorReport(child.out, 205)) << child.out;
  }
}

// Found by the six-byte real's fuzzer: the largest magnitude of the format, and the first one that
// rounds beyond it (the first dropped bit set on top of 40 ones): one ulp of the extended format
// apart.
TEST(Real48Regressions, TheLastValueBeforeOverflowNarrowsAndTheNextEndsTheRunWith205) {
  const Real largest = (2 - powerOfTwo(-39)) * powerOfTwo(126);
  const Real overflowFrom = (2 - powerOfTwo(-40)) * powerOfTwo(126);
  RealBits belowBits = realBits(overflowFrom);
  --belowBits.significand;  // one unit in the last place toward 0
  const Real below = realFromBits(belowBits);
  EXPECT_EQ(Real48(below).toReal(), largest);
  EXPECT_EQ(Real48(-below).toReal(), -largest);
  EXPECT_EQ(Real48(below).bytes(), (Real48::Bytes{255, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  for (Real x : {overflowFrom, -overflowFrom, powerOfTwo(127), -realFromBits({1ULL << 63, 0x7fff})})
    EXPECT_EXIT(Real48{x}, testing::ExitedWithCode(205), "") << static_cast<double>(x);
}

}  // namespace
