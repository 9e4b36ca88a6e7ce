// The text of a compile-time literal to its value.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/numbers/parse_decimal.h"
#include "platform/numbers/parse_hex.h"

namespace softreal {

// A whole decimal literal's value for the compiler; anything else in it, or a value beyond the
// format, stops the compilation.
consteval Bits literal(const char* text) {
  std::size_t used = 0;
  unsigned flags = 0;
  std::size_t length = 0;
  while (text[length] != 0)
    ++length;
  const std::string_view digits(text, length);
  const Bits b = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')
                     ? parseHexadecimal(digits, used, flags)
                     : parseDecimal(digits, used, flags);
  if (used != length || (flags & realflag::overflow) != 0)
    throw "not a decimal literal in the range of the extended real";
  return b;
}

}  // namespace softreal
