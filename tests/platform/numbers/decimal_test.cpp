// Decimals typed by the user become the nearest extended value, as the program's own literals are;
// and the digits written for a value read back as that value, bit for bit.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/numbers/decimal.h"
#include "tests/support/shortest_search.h"

namespace {

TEST(Decimal, ReadsAsTheCompilerReadsItsLiterals) {
  struct Row {
    const char* text;
    Real value;
  };
  const Row rows[] = {
      {"-3.99999999", -3.99999999L},
      {"0.3", 0.3L},
      {"+2.675", 2.675L},
      {".5", 0.5L},
      {"5.", 5.0L},
      {"1e-3", 1e-3L},
      {"1E+4000", 1e4000L},
      {"-0", -0.0L},
      {"1e-4940", 1e-4940L},  // a denormal
      {"1e-5000", 0.0L},      // below the smallest denormal: 0
      {"1.18973149535723176502e4932", std::numeric_limits<Real>::max()},
      {"0.1000000000000000000013552527156068805425093160010874271392822265625", 0.1L},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Real value = 42;
    ASSERT_EQ(realFromDecimal(r.text, value), DecimalRead::value);
    EXPECT_EQ(std::memcmp(&value, &r.value, 10), 0) << "not bit for bit";
  }
}

TEST(Decimal, RefusesWhatIsNotADecimalAndLeavesTheValue) {
  struct Row {
    const char* text;
    DecimalRead read;
  };
  const Row rows[] = {
      {"", DecimalRead::notDecimal},         {"-", DecimalRead::notDecimal},
      {".", DecimalRead::notDecimal},        {"1e", DecimalRead::notDecimal},
      {"1e+", DecimalRead::notDecimal},      {"e5", DecimalRead::notDecimal},
      {" 1", DecimalRead::notDecimal},       {"1 ", DecimalRead::notDecimal},
      {"1,5", DecimalRead::notDecimal},      {"0x10", DecimalRead::notDecimal},
      {"1.2.3", DecimalRead::notDecimal},    {"--1", DecimalRead::notDecimal},
      {"nan", DecimalRead::notFinite},       {"-INF", DecimalRead::notFinite},
      {"+Infinity", DecimalRead::notFinite}, {"nan(1)", DecimalRead::notDecimal},
      {"1e4933", DecimalRead::tooLarge},     {"-1.2e4932", DecimalRead::tooLarge},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Real value = 42;
    EXPECT_EQ(realFromDecimal(r.text, value), r.read);
    EXPECT_EQ(value, 42);
  }
}

TEST(Decimal, WrittenDigitsGiveTheValueBackBitForBit) {
  struct Row {
    Real value;
    const char* text;  // the shortest that does
  };
  const Row rows[] = {
      {-3.99999999L, "-3.99999999"},
      {0.5L, "0.5"},
      {-0.0L, "-0"},
      {1e4000L, "1e+4000"},
      {10, "10"},
      {-1e20L, "-100000000000000000000"},
      {1e21L, "1e+21"},
      {std::numeric_limits<Real>::denorm_min(), "4e-4951"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(decimalFromReal(r.value), r.text);

  // Any finite value at all, denormals included, with the 64-bit significand of every pattern.
  std::mt19937_64 random(17);
  for (int i = 0; i < 5000; ++i) {
    const std::uint64_t significand = random();
    const std::uint16_t signExponent = static_cast<std::uint16_t>(random() % 0xFFFF);
    const Real x = realFromBits({significand, signExponent});
    // The encodings whose integer bit disagrees with the exponent are no values of their own.
    if (realIsNaN(x) || realIsInf(x) ||
        ((signExponent & 0x7FFF) != 0) != ((significand >> 63) != 0))
      continue;
    const std::string text = decimalFromReal(x);
    Real back = 0;
    ASSERT_EQ(realFromDecimal(text, back), DecimalRead::value) << text;
    ASSERT_EQ(std::memcmp(&back, &x, 10), 0) << text;
    std::string digits;
    for (char c : text.substr(0, text.find('e')))
      if (std::isdigit(static_cast<unsigned char>(c)) && (c != '0' || !digits.empty()))
        digits += c;
    ASSERT_LE(digits.size(), 21u) << text << ": more significant digits than needed";
  }
}

// The printf loop is slow, and some twenty times slower under the sanitizers: a tenth of the
// random values there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr int randomShare = 10;
#else
constexpr int randomShare = 1;
#endif

TEST(Decimal, WritesTheDigitsThatPrintfWrites) {
  std::vector<Real> values = {1,
                              10,
                              9.5L,
                              0.5L,
                              2.5L,
                              1e20L,
                              9.99999999999999999999e20L,
                              1e21L,
                              123456789012345678901.0L,
                              0.0001L,
                              0.00001L,
                              1e-5L,
                              1e-4L,
                              std::numeric_limits<Real>::max(),
                              std::numeric_limits<Real>::min(),
                              std::numeric_limits<Real>::denorm_min(),
                              -3.99999999L,
                              15.999999999995200001L,
                              34.094058154235145387L};
  // Powers of two, whose lower neighbour is nearer than the upper one, across the whole range.
  for (int e = -16440; e < 16384; e += 97 * randomShare)
    values.push_back(std::ldexp(1.0L, e));
  // Values such as a run computes: near the scene's sizes, with every significand.
  std::mt19937_64 random(23);
  for (int i = 0; i < 6000 / randomShare; ++i) {
    const int biased = 16383 + static_cast<int>(random() % 400) - 200;
    values.push_back(realFromBits({random() | (1ULL << 63), static_cast<std::uint16_t>(biased)}));
  }
  // And any at all, denormals included.
  for (int i = 0; i < 1500 / randomShare; ++i) {
    const std::uint16_t biased = static_cast<std::uint16_t>(random() % 0x7FFF);
    const std::uint64_t significand =
        biased == 0 ? random() >> (random() % 64) : random() | (1ULL << 63);
    values.push_back(realFromBits({significand, biased}));
  }
  for (Real x : values) {
    ASSERT_EQ(decimalFromReal(x), testsupport::bySearch(x)) << testsupport::bySearch(x);
    ASSERT_EQ(decimalFromReal(-x), testsupport::bySearch(-x)) << testsupport::bySearch(-x);
  }
}

}  // namespace
