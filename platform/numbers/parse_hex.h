// Hexadecimal text to the nearest extended value.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/numbers/round_pack.h"

namespace softreal {

// A hexadecimal literal, 0x, up to 32 hexadecimal digits with at most one point among them, p and
// a binary exponent, rounded to nearest: for constants written by their bits.
constexpr Bits parseHexadecimal(std::string_view text, std::size_t& used, unsigned& flags) {
  std::size_t i = 2;
  u128 digits = 0;
  int count = 0;
  int exponent = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    int v = -1;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    if (v < 0 || count == 32)
      break;
    digits = (digits << 4) | static_cast<unsigned>(v);
    ++count;
    if (point)
      exponent -= 4;
  }
  used = 0;
  if (count == 0 || i >= text.size() || (text[i] != 'p' && text[i] != 'P'))
    return zero(false);
  ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  int e = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    e = e * 10 + (text[i] - '0');
  used = i;
  // digits 2^(exponent + e) = digits 2^(x - bias - 127)
  return roundPack(false, exponent + (negative ? -e : e) + bias + 127, digits, flags);
}

}  // namespace softreal
