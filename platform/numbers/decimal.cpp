// Decimal text to the extended real and back: the exact reading of parse_decimal.h, and the C
// library's printing of the value widened exactly to long double.
#include "platform/numbers/decimal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != word[i])
      return false;
  }
  return true;
}

}  // namespace

DecimalRead realFromDecimal(std::string_view text, Real& value) {
  std::string_view unsigned_ = text;
  if (!unsigned_.empty() && (unsigned_[0] == '+' || unsigned_[0] == '-'))
    unsigned_.remove_prefix(1);
  if (sameWord(unsigned_, "nan") || sameWord(unsigned_, "inf") || sameWord(unsigned_, "infinity"))
    return DecimalRead::notFinite;
  // The grammar is parseDecimal's alone: the text is a decimal when it takes all of it.
  std::size_t used = 0;
  const Real read = realParse(text, used);
  if (used == 0 || used != text.size())
    return DecimalRead::notDecimal;
  // A tiny magnitude goes to a denormal or to 0: that is the nearest value.
  if (realIsInf(read))
    return DecimalRead::tooLarge;
  value = read;
  return DecimalRead::value;
}

namespace {

bool readsBackAs(const char* text, Real x) {
  Real back = 0;
  return realFromDecimal(text, back) == DecimalRead::value && back == x &&
         realSignBit(back) == realSignBit(x);
}

}  // namespace

std::string decimalFromReal(Real x) {
  // Exact: long double holds every extended value.
  const long double wide = static_cast<long double>(x);
  char text[64];
  int digits = 1;
  for (; digits < 21; ++digits) {
    std::snprintf(text, sizeof text, "%.*Lg", digits, wide);
    if (readsBackAs(text, x))
      break;
  }
  std::snprintf(text, sizeof text, "%.*Lg", digits, wide);
  // A whole number below 10^21 reads better without an exponent ("10" rather than "1e+01"): as
  // many digits as its integer part has, where they read back the same.
  char plain[64];
  int exponent = 0;
  std::snprintf(plain, sizeof plain, "%.*Le", digits - 1, wide);
  exponent = std::atoi(std::strchr(plain, 'e') + 1);
  if (exponent >= digits && exponent < 21) {
    std::snprintf(plain, sizeof plain, "%.*Lg", exponent + 1, wide);
    if (readsBackAs(plain, x))
      return plain;
  }
  return text;
}
