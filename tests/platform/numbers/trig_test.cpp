// The system's own sine and cosine: the circle's angles to the correctly rounded value, any
// argument within one unit of the last place of the C library's, and the special operands.
#include "platform/numbers/trig.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "platform/numbers/real.h"
#include "tests/platform/numbers/shown_bits.h"

namespace {

using softreal::Bits;

Bits sine(Bits x) {
  unsigned flags = 0;
  return softreal::sin(x, flags);
}
Bits cosine(Bits x) {
  unsigned flags = 0;
  return softreal::cos(x, flags);
}

// Vertex i of the circle's 80 chords: its angle as the scene makes it.
Bits circleAngle(int i) {
  const Real step = (6.283185307179586476925286766559_r - 0) / 80;
  return realBits((static_cast<Real>(i) * step) + 0);
}

// The values worked out to 400 bits by hand (Machin's pi, the Taylor series in integers), at the
// three angles of the circle where a result within one unit is not the nearest one.
TEST(Trig, TheCirclesAnglesGiveTheNearestValue) {
  EXPECT_EQ(show(cosine(circleAngle(19))), "3ffb:a0af2991cc7248d1");
  EXPECT_EQ(show(sine(circleAngle(19))), "3ffe:ff35f971330578e4");
  EXPECT_EQ(show(sine(circleAngle(41))), "bffb:a0af2991cc7248dc");
  EXPECT_EQ(show(cosine(circleAngle(41))), "bffe:ff35f971330578e4");
  EXPECT_EQ(show(sine(circleAngle(79))), "bffb:a0af2991cc7248c6");
  EXPECT_EQ(show(cosine(circleAngle(79))), "3ffe:ff35f971330578e4");
}

TEST(Trig, SpecialOperands) {
  struct Case {
    Bits x;
    const char* sine;
    const char* cosine;
    unsigned flags;
  };
  const Case cases[] = {
      {{0, 0}, "0000:0000000000000000", "3fff:8000000000000000", 0},
      {{0, 0x8000}, "8000:0000000000000000", "3fff:8000000000000000", 0},
      // Below 2^-32 the sine is x and the cosine 1, both inexact.
      {{0x8000000000000000, 0x3fff - 40},
       "3fd7:8000000000000000",
       "3fff:8000000000000000",
       realflag::inexact},
      {{1, 0},
       "0000:0000000000000001",
       "3fff:8000000000000000",
       realflag::inexact | realflag::underflow | realflag::denormal},
      // A quiet NaN passes; an infinity, a huge argument and an unsupported format are invalid.
      {{0xc000000000000001, 0x7fff}, "7fff:c000000000000001", "7fff:c000000000000001", 0},
      {{0x8000000000000000, 0x7fff},
       "ffff:c000000000000000",
       "ffff:c000000000000000",
       realflag::invalid},
      {{0x8000000000000000, 0x3fff + 62},
       "ffff:c000000000000000",
       "ffff:c000000000000000",
       realflag::invalid},
      {{0x4000000000000000, 0x3fff},
       "ffff:c000000000000000",
       "ffff:c000000000000000",
       realflag::invalid},
  };
  for (const Case& c : cases) {
    unsigned sf = 0;
    unsigned cf = 0;
    EXPECT_EQ(show(softreal::sin(c.x, sf)), c.sine) << show(c.x);
    EXPECT_EQ(show(softreal::cos(c.x, cf)), c.cosine) << show(c.x);
    EXPECT_EQ(sf & ~realflag::underflow & ~realflag::denormal,
              c.flags & ~realflag::underflow & ~realflag::denormal)
        << show(c.x);
  }
}

#if defined(__x86_64__) || defined(__i386__)
long double asLongDouble(Bits b) {
  long double x = 0;
  std::memcpy(&x, &b.significand, 8);
  std::memcpy(reinterpret_cast<char*>(&x) + 8, &b.signExponent, 2);
  return x;
}

// Within one unit in the last place of the C library's extended sine and cosine, for the circle's
// angles and for arguments of every size up to 2^20 of both signs.
TEST(Trig, WithinOneUnitOfTheCLibrary) {
  std::mt19937_64 random(2026);
  int differ = 0;
  for (int i = 0; i < 200081; ++i) {
    Bits x = i <= 80 ? circleAngle(i)
                     : Bits{random() | (1ULL << 63),
                            static_cast<std::uint16_t>((0x3fff - 40 + random() % 60) |
                                                       (random() % 2 != 0 ? 0x8000 : 0))};
    const long double t = asLongDouble(x);
    for (bool isSine : {true, false}) {
      const long double mine = asLongDouble(isSine ? sine(x) : cosine(x));
      const long double theirs = isSine ? sinl(t) : cosl(t);
      if (mine != theirs)
        ++differ;
      EXPECT_LE(std::fabs(mine - theirs), std::fabs(std::nextafter(theirs, 0.0L) - theirs))
          << (isSine ? "sin " : "cos ") << show(x);
    }
  }
  // Where they differ, it is the C library that is one unit off, as at the circle's three angles
  // above: a few in a hundred.
  EXPECT_LT(differ, 400162 / 20);
}
#endif

}  // namespace
