// The software extended real against the x87 itself: every operation on operands of every class
// and on random bit patterns, with the results' bits and the status flags compared. The x87 runs
// with every exception masked, so that it gives the value and the flags the software reports.
// Then the class as the code uses it, on every machine: its operators and the three faults that
// end the run.
#include "platform/numbers/soft_real.h"

#include "tests/platform/numbers/shown_bits.h"
#include "tests/support/x87_reference.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#ifndef SCHNITT_REAL_DIFF_OPERATIONS
#define SCHNITT_REAL_DIFF_OPERATIONS 100000000
#endif

#if defined(__x86_64__) || defined(__i386__)

namespace {

using softreal::Bits;
using u64 = std::uint64_t;
using namespace x87;

// How many operations the differential run makes in all: SCHNITT_REAL_DIFF_OPERATIONS in the
// environment, else the build's figure (fewer under the sanitizers).
long long operationCount() {
  if (const char* text = std::getenv("SCHNITT_REAL_DIFF_OPERATIONS"))
    return std::strtoll(text, nullptr, 10);
  return SCHNITT_REAL_DIFF_OPERATIONS;
}

// -- Operands --------------------------------------------------------------------------------

constexpr u64 top = u64{1} << 63;
constexpr std::uint16_t neg = 0x8000;

// One of each class, both signs: zeros, the smallest denormal and the largest, a pseudo-denormal,
// the smallest and largest normals, 1 and its neighbours, infinities, quiet and signalling NaNs,
// the indefinite, an unnormal, a pseudo-infinity and a pseudo-NaN.
const Bits classes[] = {
    {0, 0},
    {1, 0},
    {top - 1, 0},
    {top | 5, 0},
    {top, 1},
    {~u64{0}, 0x7ffe},
    {top, 0x3fff},
    {top | 1, 0x3fff},
    {~u64{0}, 0x3ffe},
    {top, 0x7fff},
    {top | (u64{1} << 62) | 12345, 0x7fff},
    {top | 1, 0x7fff},
    {top | 0x4000000000000000, 0x7fff},
    {top | 999, 0x7fff},
    {u64{1} << 40, 0x3fff},
    {0, 0x7fff},
    {12345, 0x7fff},
    {top | 3, 0x43fe},
    {top, 0x2000},
    {top, 0x5fff},
};

class Operands {
 public:
  explicit Operands(u64 seed) : random_(seed) {}

  u64 next64() { return random_(); }

  Bits pick() {
    const unsigned kind = next64() % 16;
    const std::uint16_t sign = (next64() & 1) != 0 ? neg : 0;
    switch (kind) {
      case 0:
      case 1:
      case 2:  // any bit pattern at all
        return {next64(), static_cast<std::uint16_t>(next64())};
      case 3: {  // a class of its own, either sign
        const Bits c = classes[next64() % std::size(classes)];
        return {c.significand, static_cast<std::uint16_t>(c.signExponent ^ sign)};
      }
      case 4:  // a normal anywhere in the range
        return {next64() | top, static_cast<std::uint16_t>((1 + next64() % 0x7ffe) | sign)};
      case 5:  // a denormal, often with few bits
        return {next64() >> (next64() % 64), sign};
      case 6: {  // near the ends of the range, where results overflow or underflow, and of
                 // the binary64's range
        const unsigned ends[] = {0x7ffe - 63, 1, 0x3fff + 1023 - 31, 0x3fff - 1074 - 31};
        const u64 m = (next64() & 1) != 0 ? next64() | top : ~u64{0} << (next64() % 16);
        return {m, static_cast<std::uint16_t>((ends[next64() % 4] + next64() % 64) | sign)};
      }
      case 7:
      case 8: {  // a short significand: exact results and ties of the rounding
        const int bits = 1 + static_cast<int>(next64() % 40);
        const u64 m = (next64() | top) & ~(~u64{0} >> bits);
        return {m, static_cast<std::uint16_t>((0x3fff - 40 + next64() % 80) | sign)};
      }
      case 9: {  // all ones or all zeros at the low end: carries through the whole significand
        const int bits = 1 + static_cast<int>(next64() % 63);
        const u64 m =
            (next64() & 1) != 0 ? ~u64{0} >> (64 - bits) << (64 - bits) : top | (~u64{0} >> bits);
        return {m, static_cast<std::uint16_t>((0x3fff - 8 + next64() % 16) | sign)};
      }
      default:  // a normal of moderate size
        return {next64() | top, static_cast<std::uint16_t>((0x3fff - 70 + next64() % 140) | sign)};
    }
  }

  // A second operand often close in size to the first, so that sums cancel and round at ties.
  Bits partner(Bits a) {
    if (next64() % 3 != 0)
      return pick();
    const int shift = static_cast<int>(next64() % 70) - 2;
    const int e = static_cast<int>(a.signExponent & 0x7fff) - shift;
    const std::uint16_t sign = (next64() & 1) != 0 ? neg : 0;
    if (e < 1 || e > 0x7ffe)
      return pick();
    u64 m = next64() | top;
    if (next64() % 2 == 0)
      m = a.significand | top;  // the same digits: exact cancellation or a doubling
    if (next64() % 4 == 0)
      m ^= u64{1} << (next64() % 64);
    return {m | top, static_cast<std::uint16_t>(e | sign)};
  }

 private:
  std::mt19937_64 random_;
};

// Counts disagreements and prints the first few of them.
class Mismatches {
 public:
  void note(const char* op, const std::string& operands, const std::string& expected,
            const std::string& actual) {
    if (++count_ <= 20)
      ADD_FAILURE() << op << "(" << operands << "): x87 " << expected << ", software " << actual;
  }
  long long count() const { return count_; }

 private:
  long long count_ = 0;
};

std::string result(Bits value, unsigned status) {
  char text[48];
  std::snprintf(text, sizeof text, "%s flags %02x", show(value).c_str(), status);
  return text;
}

bool checkBinary(const char* name, X87 (*hardware)(Bits, Bits),
                 Bits (*software)(Bits, Bits, unsigned&), Bits a, Bits b, Mismatches& bad) {
  const X87 expected = hardware(a, b);
  unsigned flags = 0;
  const Bits actual = software(a, b, flags);
  if (actual == expected.value && flags == expected.status)
    return true;
  bad.note(name, show(a) + ", " + show(b), result(expected.value, expected.status),
           result(actual, flags));
  return false;
}

void checkAllOn(Bits a, Bits b, Operands& random, Mismatches& bad) {
  checkBinary("add", x87Add, softreal::add, a, b, bad);
  checkBinary("sub", x87Sub, softreal::sub, a, b, bad);
  checkBinary("mul", x87Mul, softreal::mul, a, b, bad);
  checkBinary("div", x87Div, softreal::div, a, b, bad);

  const X87 root = x87Sqrt(a);
  unsigned flags = 0;
  const Bits mine = softreal::sqrt(a, flags);
  if (!(mine == root.value && flags == root.status))
    bad.note("sqrt", show(a), result(root.value, root.status), result(mine, flags));

  for (bool signalling : {false, true}) {
    unsigned status = 0;
    flags = 0;
    const auto expected = x87Compare(a, b, signalling, status);
    const auto actual = softreal::compare(a, b, signalling, flags);
    if (expected != actual || status != flags)
      bad.note(signalling ? "fcomi" : "fucomi", show(a) + ", " + show(b),
               std::to_string(static_cast<int>(expected)) + " flags " + std::to_string(status),
               std::to_string(static_cast<int>(actual)) + " flags " + std::to_string(flags));
  }

  // Integers: a value near the integer range as often as a's own.
  Bits c = a;
  if (random.next64() % 2 == 0) {
    const int width = 16 << (random.next64() % 3);
    c = {random.next64() | top,
         static_cast<std::uint16_t>((0x3fff + width - 3 + random.next64() % 5) |
                                    (a.signExponent & neg))};
  }
  for (int width : {16, 32, 64}) {
    for (bool nearest : {false, true}) {
      unsigned status = 0;
      flags = 0;
      const std::int64_t expected = x87ToInteger(c, width, nearest, status);
      const std::int64_t actual = softreal::toInteger(c, width, nearest, flags);
      if (expected != actual || status != flags)
        bad.note(nearest ? "fistp nearest" : "fistp truncating",
                 show(c) + ", " + std::to_string(width) + " bits",
                 std::to_string(expected) + " flags " + std::to_string(status) + "d",
                 std::to_string(actual) + " flags " + std::to_string(flags) + "d");
    }
  }

  unsigned status = 0;
  flags = 0;
  const double hardwareDouble = x87ToDouble(a, status);
  const double softwareDouble = softreal::toDouble(a, flags);
  if (std::memcmp(&hardwareDouble, &softwareDouble, 8) != 0 || status != flags) {
    char e[64], s[64];
    std::snprintf(e, sizeof e, "%a flags %02x", hardwareDouble, status);
    std::snprintf(s, sizeof s, "%a flags %02x", softwareDouble, flags);
    bad.note("to double", show(a), e, s);
  }

  const double d = std::bit_cast<double>(random.next64() >> (random.next64() % 2 == 0 ? 0 : 12) ^
                                         (random.next64() % 8 == 0 ? u64{0x7ff} << 52 : 0));
  const X87 widened = x87FromDouble(d);
  flags = 0;
  const Bits wide = softreal::fromDouble(d, flags);
  if (!(wide == widened.value && flags == widened.status)) {
    char text[32];
    std::snprintf(text, sizeof text, "%a", d);
    bad.note("from double", text, result(widened.value, widened.status), result(wide, flags));
  }

  const auto integer = static_cast<std::int64_t>(random.next64() >> (random.next64() % 64));
  const std::int64_t n = random.next64() % 2 == 0 ? integer : -integer;
  const X87 loaded = x87FromInt64(n);
  if (!(softreal::fromInt64(n) == loaded.value))
    bad.note("from int64", std::to_string(n), show(loaded.value), show(softreal::fromInt64(n)));
}

// One round of checkAllOn makes this many operations.
constexpr int operationsPerRound = 4 + 1 + 2 + 6 + 1 + 1 + 1;

TEST(SoftReal, AgreesWithTheX87OnEveryClassAndOnRandomOperands) {
  Mismatches bad;
  Operands random(20261225);
  // Every class against every class first, then random pairs.
  for (Bits a : classes) {
    for (Bits b : classes) {
      for (std::uint16_t sa : {std::uint16_t{0}, neg}) {
        for (std::uint16_t sb : {std::uint16_t{0}, neg}) {
          checkAllOn({a.significand, static_cast<std::uint16_t>(a.signExponent ^ sa)},
                     {b.significand, static_cast<std::uint16_t>(b.signExponent ^ sb)}, random, bad);
        }
      }
    }
  }
  const long long rounds = operationCount() / operationsPerRound;
  for (long long i = 0; i < rounds && bad.count() < 1000; ++i) {
    const Bits a = random.pick();
    const Bits b = random.partner(a);
    checkAllOn(a, b, random, bad);
  }
  EXPECT_EQ(bad.count(), 0) << "of " << rounds * operationsPerRound << " operations";
}

}  // namespace

#endif

namespace {

TEST(SoftRealValue, ComputesAndComparesAsTheExtendedRealDoes) {
  const SoftReal third = SoftReal(1) / SoftReal(3);
  EXPECT_EQ(show(third.bits()), show({0xaaaaaaaaaaaaaaab, 0x3ffd}));
  EXPECT_TRUE(third * 3 == 1);
  EXPECT_TRUE(SoftReal(0.5) + SoftReal(0.25) == 0.75);
  EXPECT_TRUE(-SoftReal(0.0) == 0);  // zeros of both signs are equal
  EXPECT_TRUE(SoftReal(-2) < SoftReal(-1));
  EXPECT_FALSE(SoftReal(2) <= SoftReal(1));
  EXPECT_EQ(static_cast<int>(SoftReal(-2.75)), -2);  // toward zero
  EXPECT_EQ(static_cast<long long>(SoftReal(9007199254740993LL) + 0.5), 9007199254740993LL);
  EXPECT_EQ(static_cast<double>(SoftReal(1) / SoftReal(10)), 0.1);
}

// A NaN that comes in from outside the arithmetic, as the ten bytes of one.
const SoftReal quietNaN = SoftReal::fromBits({0xc000000000000000, 0x7fff});

TEST(SoftRealFault, EndsTheRunWithTheCodeOfTheArmedTrap) {
  struct Case {
    const char* what;
    SoftReal (*make)();
    int code;
  };
  const Case cases[] = {
      {"1 / 0", [] { return SoftReal(1) / SoftReal(0); }, 200},
      {"largest * 2",
       [] {
         return SoftReal::fromBits({~0ULL, 0x7ffe}) * 2;
       },
       205},
      {"0 / 0", [] { return SoftReal(0) / SoftReal(0); }, 207},
      {"NaN < 1", [] { return SoftReal(quietNaN < 1 ? 1 : 0); }, 207},
      {"int of 2^40", [] { return SoftReal(static_cast<int>(SoftReal(1LL << 40))); }, 207},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          softRealTrapsArmed = true;
          volatile SoftReal r = c.make();
          (void)r;
          std::exit(0);
        },
        testing::ExitedWithCode(c.code), "")
        << c.what;
  }
}

TEST(SoftRealFault, UnarmedAFaultGivesTheMaskedResult) {
  EXPECT_EQ(show((SoftReal(1) / SoftReal(0)).bits()), show(softreal::infinity(false)));
  EXPECT_EQ(show((SoftReal(0) / SoftReal(0)).bits()), show(softreal::indefinite));
}

TEST(SoftRealFault, AQuietComparisonOrANaNMadeByHandDoesNotTrap) {
  softRealTrapsArmed = true;
  EXPECT_FALSE(quietNaN == quietNaN);
  EXPECT_TRUE(quietNaN != 1);
  // Underflow to 0 and an inexact result are masked.
  EXPECT_TRUE(SoftReal::fromBits({1ULL << 63, 1}) * SoftReal(1e-300) == 0);
  softRealTrapsArmed = false;
}

}  // namespace
