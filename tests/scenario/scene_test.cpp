// The scene's circle: the cosines and sines its table was given by the compiler are those the run
// works out for the same angles, bit for bit.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/numbers/real.h"
#include "scenario/scenario.h"

namespace {

TEST(Circle, TheTableHoldsTheRunsOwnCosinesAndSines) {
  // As drawCircle steps through the angles: each from i afresh, in the run's arithmetic.
  volatile int chords = 80;  // worked out at run time, not folded by the compiler
  const Real step = (twoPi - 0) / static_cast<Real>(chords);
  for (int i = 0; i <= 80; ++i) {
    const Real t = (static_cast<Real>(i) * step) + 0;
    Real cos = 0;
    Real sin = 0;
    fullTurnCosSin(i, cos, sin);
    const RealBits wantCos = realBits(realCos(t));
    const RealBits wantSin = realBits(realSin(t));
    EXPECT_TRUE(realBits(cos) == wantCos) << "cos of angle " << i;
    EXPECT_TRUE(realBits(sin) == wantSin) << "sin of angle " << i;
  }
}

}  // namespace
