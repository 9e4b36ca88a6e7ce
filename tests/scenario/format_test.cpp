// The report's number format: 18 significant digits first, then half away from zero at the
// decimals, the sign of a negative zero result, the width and the cut.
#include "scenario/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

struct FormatCase {
  Real x;
  int width;
  int decimals;
  int maxLength;
  const char* text;
};

TEST(NumbersFormat, Cases) {
  const FormatCase cases[] = {
      // The report's numbers of the built-in scene.
      {-3.99999999L, 5, 2, 10, "-4.00"},
      {-2, 5, 2, 10, "-2.00"},
      {0, 5, 2, 10, " 0.00"},
      {0.9999999999995L, 5, 2, 10, " 1.00"},
      {6, 5, 2, 10, " 6.00"},
      {10, 5, 2, 10, "10.00"},
      {-20, 5, 1, 10, "-20.0"},
      {34.0940581542351454L, 5, 1, 10, " 34.1"},
      {19.4L, 5, 1, 10, " 19.4"},
      {0.5L, 5, 3, 10, "0.500"},
      {-1.99999999e-12L, 5, 2, 10, "-0.00"},
      {-2e-12L, 5, 2, 10, "-0.00"},
      // Ties go away from zero on the 18-digit form: 2.675 and 9.995 lie just below their decimal
      // value as 80-bit numbers, and their 18-digit forms end in 5.
      {0.125L, 5, 2, 10, " 0.13"},
      {2.675L, 5, 2, 10, " 2.68"},
      {-2.675L, 5, 2, 10, "-2.68"},
      {9.995L, 5, 2, 10, "10.00"},
      {0.005L, 5, 2, 10, " 0.01"},
      {0.5L, 0, 0, 10, "1"},
      {-0.5L, 0, 0, 10, "-1"},
      {2.5L, 0, 0, 10, "3"},
      // Carries into a new digit.
      {99999.999L, 5, 2, 10, "100000.00"},
      {999.9999L, 0, 2, 10, "1000.00"},
      // Far below the last place, and one place below it.
      {0.0049L, 5, 2, 10, " 0.00"},
      {-0.004L, 5, 2, 10, "-0.00"},
      {0.00049L, 5, 2, 10, " 0.00"},
      {1e-300L, 0, 2, 10, "0.00"},
      // A negative zero is not negative.
      {-0.0L, 5, 2, 10, " 0.00"},
      // Width: spaces in front up to it, a longer text untouched, above maxLength it is maxLength.
      {1, 8, 2, 10, "    1.00"},
      {123.456L, 3, 2, 10, "123.46"},
      {1, 20, 2, 10, "      1.00"},
      {1, -4, 2, 10, "1.00"},
      // The cut keeps the first maxLength characters.
      {123456789.125L, 5, 2, 10, "123456789."},
      {-123456789.125L, 5, 2, 10, "-123456789"},
      {1.5L, 5, 2, 3, "1.5"},
      {1.5L, 5, 2, 0, ""},
      {1.5L, 5, 2, -1, ""},
      // Negative decimals count as 0; digits past the 18th count as 0.
      {1.5L, 0, -3, 10, "2"},
      {Real{1} / 3, 0, 25, 40, "0.3333333333333333330000000"},
      {18446744073709551616.0L, 0, 0, 40, "18446744073709551600"},
      // An exact tie at the 18th digit goes up as well.
      {1000000000000000005.0L, 0, 0, 40, "1000000000000000010"},
      {-1000000000000000005.0L, 0, 0, 40, "-1000000000000000010"},
      {1000000000000000004.0L, 0, 0, 40, "1000000000000000000"},
      // The largest fixed-point magnitude, then the exponent form.
      {9.99999999999999999e35L, 0, 0, 60, "999999999999999999000000000000000000"},
      {realNextAfter(1e36_r, 0), 0, 2, 60, "1.00E+36"},
      {1e40L, 5, 2, 10, "1.00E+40"},
      {-1.23456e100L, 12, 3, 20, " -1.235E+100"},
      {9.9996e50L, 0, 3, 20, "1.000E+51"},
      {std::numeric_limits<Real>::max(), 0, 17, 40, "1.18973149535723177E+4932"},
      {std::numeric_limits<Real>::max(), 0, 20, 40, "1.18973149535723177000E+4932"},
  };
  for (const auto& k : cases) {
    char label[160];
    std::snprintf(label, sizeof label, "%.21Lg width %d decimals %d maxLength %d",
                  static_cast<long double>(k.x), k.width, k.decimals, k.maxLength);
    SCOPED_TRACE(label);
    EXPECT_EQ(formatReal(k.x, k.width, k.decimals, k.maxLength), k.text);
  }
}

// A long run of decimals is cut at 255 characters however many are asked for, and the work stops
// there too; the carry of a rounding far to the right still shows in the kept part.
TEST(NumbersFormat, NeverLongerThan255) {
  EXPECT_EQ(formatReal(1, 0, 1000000000, 1000000000).size(), 255u);
  EXPECT_EQ(formatReal(-1e-4000L, 1000, 1000000, 300), "-0." + std::string(252, '0'));
  EXPECT_EQ(formatReal(1, 400, 2, 400), std::string(251, ' ') + "1.00");

  // 18 nines at the places 249 to 266 after the point: with 300 decimals they stay; with 265 the
  // carry runs through all of them and leaves a 1 at place 248, inside the first 255 characters.
  const Real nines = 9.99999999999999999e-249L;
  const std::string unchanged = formatReal(nines, 0, 300, 255);
  EXPECT_EQ(unchanged.substr(0, 250), "0." + std::string(248, '0'));
  EXPECT_EQ(unchanged.substr(250), "99999");
  const std::string carried = formatReal(nines, 0, 265, 255);
  EXPECT_EQ(carried, "0." + std::string(247, '0') + "1" + std::string(5, '0'));
}

TEST(NumbersFormat, NonFiniteAndExtremeInputsDoNotFail) {
  const Real inf = std::numeric_limits<Real>::infinity();
  EXPECT_EQ(formatReal(inf, 5, 2, 10), "  INF");
  EXPECT_EQ(formatReal(-inf, 5, 2, 10), " -INF");
  EXPECT_EQ(formatReal(std::numeric_limits<Real>::quiet_NaN(), 0, 2, 10), "NAN");
  EXPECT_EQ(formatReal(std::numeric_limits<Real>::denorm_min(), 5, 2, 10), " 0.00");
  EXPECT_EQ(formatReal(-std::numeric_limits<Real>::denorm_min(), 0, 300, 10), "-0.0000000");
  // The exponent is never cut: the mantissa gives up decimals to keep it whole.
  EXPECT_EQ(formatReal(std::numeric_limits<Real>::lowest(), 0, 2, 10), "-1.2E+4932");
  EXPECT_EQ(formatReal(1e4000L, 5, 3, 10), "1.00E+4000");
  EXPECT_EQ(formatReal(-9.96e999L, 5, 2, 8), "-1E+1000");
  EXPECT_EQ(formatReal(-1e1000L, 5, 2, 6), "-1E+10") << "a field too narrow even then is cut";

  // Any bit pattern at all, the invalid encodings of the format included, with any arguments.
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t mantissa = random();
    const std::uint16_t signExponent = static_cast<std::uint16_t>(random());
    const Real x = realFromBits({mantissa, signExponent});
    const int width = static_cast<int>(random() % 600) - 100;
    const int decimals = static_cast<int>(random() % 600) - 100;
    const int maxLength = static_cast<int>(random() % 600) - 100;
    const std::string text = formatReal(x, width, decimals, maxLength);
    EXPECT_LE(text.size(), static_cast<std::size_t>(std::clamp(maxLength, 0, 255)));
  }
}

// Across the whole range of magnitudes the digits agree with the C library's exact conversion: its
// first 19 significant digits, rounded to 18 with 5 and more going up. Values whose 19-digit
// truncation the 26 printed digits cannot settle (a run of nines) are skipped.
TEST(NumbersFormat, EighteenDigitsAgreeWithExactConversion) {
  std::mt19937_64 random(20240229);
  std::uniform_int_distribution<int> exponent(-180, 4900);
  int checked = 0;
  for (int i = 0; i < 3000; ++i) {
    const Real x = std::ldexp(static_cast<long double>(random() | (1ULL << 63)) * 0x1p-64L,
                              static_cast<int>(exponent(random) * 3.3219280948873623L));
    char exact[64];
    std::snprintf(exact, sizeof exact, "%.25Le",
                  static_cast<long double>(x));  // d.ddd...e+NNNN, 26 digits
    std::string digits = std::string(1, exact[0]) + std::string(exact + 2, exact + 27);
    int power = std::atoi(exact + 28);
    if (digits.substr(19, 7) == "9999999")
      continue;
    std::string head = digits.substr(0, 18);
    if (digits[18] >= '5') {
      int j = 17;
      while (j >= 0 && head[j] == '9')
        head[j--] = '0';
      if (j < 0) {
        head = "1" + head.substr(0, 17);
        ++power;
      } else {
        ++head[j];
      }
    }
    std::string expected;
    std::string actual;
    if (power >= 36) {
      expected = head.substr(0, 1) + "." + head.substr(1) + "E+" + std::to_string(power);
      actual = formatReal(x, 0, 17, 255);
    } else if (power >= 17) {
      expected = head + std::string(power - 17, '0');
      actual = formatReal(x, 0, 0, 255);
    } else if (power >= 0) {
      expected = head.substr(0, power + 1) + "." + head.substr(power + 1);
      actual = formatReal(x, 0, 17 - power, 255);
    } else {
      expected = "0." + std::string(-power - 1, '0') + head;
      actual = formatReal(x, 0, 17 - power, 255);
    }
    ASSERT_EQ(actual, expected) << exact;
    ++checked;
  }
  EXPECT_GT(checked, 2900);
}

}  // namespace
