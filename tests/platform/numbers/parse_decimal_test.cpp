// Decimal input to the nearest extended value, and literals worked out by the compiler with the
// last bits of the x87's own.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/numbers/soft_real.h"
#include "tests/platform/numbers/shown_bits.h"

namespace {

using softreal::Bits;

[[maybe_unused]] Bits parsed(const std::string& text) {
  std::size_t used = 0;
  unsigned flags = 0;
  const Bits b = softreal::parseDecimal(text, used, flags);
  EXPECT_EQ(used, text.size()) << text;
  return b;
}

#if defined(__x86_64__) || defined(__i386__)
Bits bitsOf(long double x) {
  Bits b;
  std::memcpy(&b.significand, &x, 8);
  std::memcpy(&b.signExponent, reinterpret_cast<const char*>(&x) + 8, 2);
  return b;
}

// strtold of the C library rounds correctly to the nearest extended value on this machine.
TEST(ParseDecimal, IsTheNearestValueAsTheCLibraryReadsIt) {
  const char* cases[] = {
      "0",
      "-0",
      "1",
      "0.1",
      "-3.99999999",
      "0.9999999999995",
      "34.0940581542351454",
      "0.3000000000001819",
      "6.283185307179586476925286766559",
      "1e-12",
      "-1.99999999e-12",
      "1.18973149535723176502e+4932",  // the largest normal
      "1.18973149535723176508e+4932",  // beyond the halfway point to 2^16384: overflow
      "3.64519953188247460253e-4951",  // the smallest denormal
      "1.8225997659412373012e-4951",   // half of it: a tie, to even (0)
      "1.82259976594123730127e-4951",  // just above that tie
      "18446744073709551617",          // 2^64 + 1: a tie, to even
      "18446744073709551619",          // 2^64 + 3: a tie, to even (up)
      "36893488147419103233.0000000000000000000000000000000000000000000000001",
      "123456789012345678901234567890e-40",
      ".5",
      "5.",
      "+7e+3",
      "1e5000",
      "1e-5000",
      "0.000000000000000000000000000000000000000000000000000000001",
  };
  for (const char* text : cases)
    EXPECT_EQ(show(parsed(text)), show(bitsOf(std::strtold(text, nullptr)))) << text;

  // Random decimals of 1 to 25 digits over the whole range, near 1 as well, and ties of 65-bit
  // integers.
  std::mt19937_64 random(4932);
  for (int i = 0; i < 5000; ++i) {
    std::string text = std::to_string(random() % 10);
    const int digits = 1 + static_cast<int>(random() % 24);
    text += '.';
    for (int d = 0; d < digits; ++d)
      text += static_cast<char>('0' + random() % 10);
    text += "e" + std::to_string(static_cast<int>(random() % 9900) - 4950);
    EXPECT_EQ(show(parsed(text)), show(bitsOf(std::strtold(text.c_str(), nullptr)))) << text;
    // The numbers a user writes: up to 22 digits, the point among them, a small exponent.
    std::string plain;
    const int plainDigits = 1 + static_cast<int>(random() % 22);
    const int point = static_cast<int>(random() % (plainDigits + 1));
    for (int d = 0; d < plainDigits; ++d)
      plain += (d == point ? "." : "") + std::string(1, static_cast<char>('0' + random() % 10));
    plain += "e" + std::to_string(static_cast<int>(random() % 50) - 30);
    EXPECT_EQ(show(parsed(plain)), show(bitsOf(std::strtold(plain.c_str(), nullptr)))) << plain;
    const unsigned __int128 tie =
        (static_cast<unsigned __int128>(random() | (1ULL << 63)) << 1) | 1;
    std::string integer;
    for (unsigned __int128 v = tie; v != 0; v /= 10)
      integer.insert(integer.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    EXPECT_EQ(show(parsed(integer)), show(bitsOf(std::strtold(integer.c_str(), nullptr))))
        << integer;
  }
}

// The literal is worked out by the compiler, to the bits of the x87's own literal.
TEST(ParseDecimal, LiteralsHaveTheBitsOfTheExtendedLiterals) {
  EXPECT_EQ(show((-3.99999999_soft).bits()), show(bitsOf(-3.99999999L)));
  EXPECT_EQ(show((0.9999999999995_soft).bits()), show(bitsOf(0.9999999999995L)));
  EXPECT_EQ(show((34.0940581542351454_soft).bits()), show(bitsOf(34.0940581542351454L)));
  EXPECT_EQ(show((0.3000000000001819_soft).bits()), show(bitsOf(0.3000000000001819L)));
  EXPECT_EQ(show((6.283185307179586476925286766559_soft).bits()),
            show(bitsOf(6.283185307179586476925286766559L)));
  EXPECT_EQ(show((1e-12_soft).bits()), show(bitsOf(1e-12L)));
}
#endif

TEST(ParseDecimal, TakesThePrefixThatIsANumber) {
  struct Case {
    const char* text;
    std::size_t used;
  };
  const Case cases[] = {{"", 0},   {"-", 0},   {".", 0},       {"e5", 0},    {"1x", 1},
                        {"1e", 1}, {"1e+", 1}, {"2.5e-3,", 6}, {"-.25 ", 4}, {"1..2", 2}};
  for (const Case& c : cases) {
    std::size_t used = 99;
    unsigned flags = 0;
    softreal::parseDecimal(c.text, used, flags);
    EXPECT_EQ(used, c.used) << c.text;
  }
}

}  // namespace
