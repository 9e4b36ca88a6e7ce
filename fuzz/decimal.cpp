// Decimal text to the extended real and back (platform/numbers/decimal.h).
//
// The input is text: as it is, or shaped into a decimal (a sign, digits around a point, long runs
// of zeros and nines, an exponent near the ends of the range). What must hold:
//   - the text is read as a decimal exactly when it has the form of one, as a scanner of its own
//     here sees it: an optional sign, digits with at most one point (at least one digit), an
//     optional exponent of e or E, an optional sign and at least one digit; nothing else;
//   - a decimal that is read gives the C library's strtold's bits (the nearest extended value on
//     this machine), and one beyond the largest value is refused as too large exactly where
//     strtold overflows;
//   - the digits decimalFromReal writes for a finite value read back to its bits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/numbers/decimal.h"

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The form of a decimal, scanned apart from the reader that is checked.
bool hasDecimalForm(const std::string& t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-'))
    ++i;
  std::size_t digits = 0;
  for (; i < t.size() && isDigit(t[i]); ++i)
    ++digits;
  if (i < t.size() && t[i] == '.')
    for (++i; i < t.size() && isDigit(t[i]); ++i)
      ++digits;
  if (digits == 0)
    return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
      ++i;
    std::size_t exponentDigits = 0;
    for (; i < t.size() && isDigit(t[i]); ++i)
      ++exponentDigits;
    if (exponentDigits == 0)
      return false;
  }
  return i == t.size();
}

RealBits bitsOf(long double x) {
  RealBits b;
  std::memcpy(&b.significand, &x, sizeof b.significand);
  std::memcpy(&b.signExponent, reinterpret_cast<const char*>(&x) + 8, sizeof b.signExponent);
  return b;
}

[[noreturn]] void fail(const char* what, const std::string& text, const std::string& detail) {
  std::fprintf(stderr, "decimal: %s: \"%s\" %s\n", what, text.c_str(), detail.c_str());
  std::abort();
}

std::string shown(RealBits b) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%016" PRIx64, b.signExponent, b.significand);
  return text;
}

std::string digitsOf(FuzzedDataProvider& in, std::size_t most) {
  std::string s;
  const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, most);
  const int kind = in.ConsumeIntegralInRange(0, 3);
  for (std::size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0:
        s += static_cast<char>('0' + in.ConsumeIntegralInRange(0, 9));
        break;
      case 1:
        s += '0';
        break;
      case 2:
        s += '9';
        break;
      default:
        s += i == 0 ? '5' : '0';  // a tie when it falls just past the last kept bit
        break;
    }
  }
  return s;
}

// A text in the form of a decimal, or near it.
std::string shapedDecimal(FuzzedDataProvider& in) {
  std::string t;
  const int sign = in.ConsumeIntegralInRange(0, 2);
  if (sign == 1)
    t += '-';
  else if (sign == 2)
    t += '+';
  t += digitsOf(in, 30);
  if (in.ConsumeBool())
    t += '.';
  t += digitsOf(in, in.ConsumeBool() ? 30 : 900);  // past the 800 digits that decide a rounding
  if (in.ConsumeBool()) {
    t += in.ConsumeBool() ? 'e' : 'E';
    const int expSign = in.ConsumeIntegralInRange(0, 2);
    if (expSign == 1)
      t += '-';
    else if (expSign == 2)
      t += '+';
    const int exponent = in.ConsumeBool() ? in.ConsumeIntegralInRange(4890, 4960)
                                          : in.ConsumeIntegralInRange(0, 100000);
    t += std::to_string(exponent);
  }
  if (in.ConsumeIntegralInRange(0, 15) == 0)
    t += in.ConsumeRandomLengthString(3);  // something after it, or a character inside
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string text = in.ConsumeBool() ? in.ConsumeRandomLengthString(64) : shapedDecimal(in);

  Real value = 42;
  const DecimalRead read = realFromDecimal(text, value);
  const bool decimal = read == DecimalRead::value || read == DecimalRead::tooLarge;
  if (read != DecimalRead::notFinite && decimal != hasDecimalForm(text))
    fail(decimal ? "read, but not in the form of a decimal" : "in the form, but refused", text, "");
  if (!decimal)
    return 0;

  const long double reference = std::strtold(text.c_str(), nullptr);
  const bool overflows = bitsOf(reference).signExponent % 0x8000 == 0x7fff;
  if (overflows != (read == DecimalRead::tooLarge))
    fail("too large where strtold does not agree", text, shown(bitsOf(reference)));
  if (read == DecimalRead::tooLarge)
    return 0;
  if (!(realBits(value) == bitsOf(reference)))
    fail("not strtold's value", text, shown(realBits(value)) + " " + shown(bitsOf(reference)));

  const std::string written = decimalFromReal(value);
  Real back = 0;
  if (realFromDecimal(written, back) != DecimalRead::value || !(realBits(back) == realBits(value)))
    fail("written digits do not read back", text, written);
  return 0;
}
