// The shortest digits at the edges where a digit generator goes wrong: powers of ten and of two,
// a step either side of them, ties at the last digit, short decimals and their neighbours. Each
// is, byte for byte, what the slow way writes: the C library's correctly rounded "%.<N>Lg" for
// N = 1, 2, ... until the text reads back, the whole numbers below 10^21 written out in full.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/numbers/decimal.h"
#include "tests/platform/numbers/shown_bits.h"
#include "tests/support/shortest_search.h"

namespace {

using testsupport::bySearch;
using testsupport::readsBackAs;

void expectAsTheSearch(Real x) {
  const std::string text = decimalFromReal(x);
  ASSERT_EQ(text, bySearch(x)) << show(realBits(x));
  ASSERT_TRUE(readsBackAs(text.c_str(), x)) << show(realBits(x)) << " " << text;
}

// A value with its neighbours: the ends of a range of equal gaps, and a step either side of a
// decimal that is a tie or nearly one at some length.
void expectWithNeighbours(Real x) {
  expectAsTheSearch(x);
  expectAsTheSearch(-x);
  const Real up = realNextAfter(x, std::numeric_limits<Real>::max());
  const Real down = realNextAfter(x, 0);
  expectAsTheSearch(up);
  if (down != 0)
    expectAsTheSearch(down);
}

TEST(ShortestDigits, EdgesOfTheFormatAsTheSearch) {
  using L = std::numeric_limits<Real>;
  std::vector<Real> values = {
      0,
      L::max(),
      L::min(),
      L::denorm_min(),
      1,
      0.5_r,
      0.1_r,
      -3.99999999_r,
      2.675_r,
      1e21_r,
      1e20_r,
      9.5_r,
      0.000123456789_r,
      1e-5_r,
      1e-4_r,
      123456789012345678.0_r,
      1e-12_r,
      34.0940581542351454_r,
  };
  // Powers of two (the gap below is half the gap above): all those near 1, some across the range
  // (the slow way takes long out there); and the denormals' top.
  for (int n = -16445; n <= 16383; n += n < -100 || n >= 100 ? 1637 : 1)
    values.push_back(realFromBits({n < -16382 ? std::uint64_t{1} << (n + 16445) : 1ull << 63,
                                   static_cast<std::uint16_t>(n < -16382 ? 0 : n + 16383)}));
  values.push_back(realFromBits({(1ull << 63) - 1, 0}));
  // The powers of ten the format holds exactly and the nearest to those it does not.
  Real ten = 1;
  for (int n = 0; n <= 60; ++n, ten *= 10)
    values.push_back(ten);
  char text[32];
  for (int n = -4950; n <= 4932; n += n < -30 || n >= 30 ? 997 : 1) {
    std::snprintf(text, sizeof text, "1e%d", n);
    Real v = 0;
    ASSERT_EQ(realFromDecimal(text, v), DecimalRead::value);
    values.push_back(v);
  }
  // Whole numbers about 2^64 and 10^21, where the digits are written out in full or not.
  for (Real v : {18446744073709551616.0_r, 18446744073709551615.0_r, 999999999999999999999.0_r,
                 99999999999999999999.0_r, 1.5e20_r, 123456789012345678901.0_r})
    values.push_back(v);
  // Halves: ties at the last digit of short decimals.
  for (int n = 1; n < 200; ++n)
    values.push_back(static_cast<Real>(n) + 0.5_r);
  for (Real v : values)
    expectWithNeighbours(v);
}

TEST(ShortestDigits, EndsOfTheOneProductRangeAsTheSearch) {
  // Between about 10^-32 and 10^22 the digits come from one product of the significand and a
  // power of five; past either end from the generator. Both sides of each end, every binade
  // across it with its first, last and some values between, and the powers of ten there.
  std::mt19937_64 random(22);
  std::vector<Real> values;
  for (int exponent : {-112, -111, -110, -109, -108, -107, -106, 70, 71, 72, 73, 74, 75, 76}) {
    const auto biased = static_cast<std::uint16_t>(16383 + exponent);
    values.push_back(realFromBits({1ull << 63, biased}));
    values.push_back(realFromBits({~0ull, biased}));
    for (int i = 0; i < 40; ++i)
      values.push_back(realFromBits({random() | 1ull << 63, biased}));
  }
  char text[32];
  for (int n : {-34, -33, -32, -31, -30, 20, 21, 22, 23, 24}) {
    for (const char* digits : {"1", "9.999999999999999999", "5", "1.5", "9.5"}) {
      std::snprintf(text, sizeof text, "%se%d", digits, n);
      Real v = 0;
      ASSERT_EQ(realFromDecimal(text, v), DecimalRead::value);
      values.push_back(v);
    }
  }
  // Short decimals of any length there, and a step either side: where a bound of the values that
  // read back is itself a short decimal (a whole number above 2^64 halfway between two values).
  for (int i = 0; i < 1200; ++i) {
    const int length = static_cast<int>(random() % 21) + 1;
    std::string digits = std::to_string(random() % 9 + 1);
    for (int d = 1; d < length; ++d)
      digits += static_cast<char>('0' + random() % 10);
    const int exponent = i % 2 == 0 ? 20 + static_cast<int>(random() % 4) - length
                                    : -31 - static_cast<int>(random() % 4) - length;
    Real v = 0;
    ASSERT_EQ(realFromDecimal(digits + "e" + std::to_string(exponent), v), DecimalRead::value);
    values.push_back(v);
  }
  for (Real v : values)
    expectWithNeighbours(v);
}

TEST(ShortestDigits, RandomValuesAsTheSearch) {
  std::mt19937_64 random(31);
  // Values the program writes (within some 10^±40 of 1), and any bits of the format at all.
  for (int i = 0; i < 1000; ++i) {
    const bool near = i % 50 != 0;
    const std::uint16_t exponent = near ? static_cast<std::uint16_t>(16383 - 130 + random() % 260)
                                        : static_cast<std::uint16_t>(random() % 0x7FFF);
    std::uint64_t significand = random() | (exponent != 0 ? 1ull << 63 : 0);
    if (exponent == 0)
      significand &= ~(1ull << 63);
    // Short decimals too: their bits end in long runs of zeros or ones.
    if (i % 3 == 1)
      significand &= ~((1ull << (random() % 60)) - 1);
    const Real x = realFromBits({significand, exponent});
    if (x == 0)
      continue;
    expectAsTheSearch(x);
    expectAsTheSearch(-x);
  }
  // Short decimals themselves, and a step either side of them.
  for (int i = 0; i < 600; ++i) {
    char text[48];
    std::snprintf(text, sizeof text, "%llue%d",
                  static_cast<unsigned long long>(random() % 100000000000ull),
                  static_cast<int>(random() % 80) - 40);
    Real v = 0;
    ASSERT_EQ(realFromDecimal(text, v), DecimalRead::value);
    if (v != 0)
      expectWithNeighbours(v);
  }
}

}  // namespace
