// Decimal text to the nearest extended value.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/numbers/big.h"
#include "platform/numbers/round_pack.h"

namespace softreal {

constexpr std::uint32_t pow10(int k) {
  std::uint32_t p = 1;
  for (; k > 0; --k)
    p *= 10;
  return p;
}
constexpr std::uint32_t pow5(int k) {
  std::uint32_t p = 1;
  for (; k > 0; --k)
    p *= 5;
  return p;
}

// The nearest extended value (ties to even) to a decimal number: an optional sign, digits with at
// most one point among them (at least one digit), and an optional exponent of e or E, an optional
// sign and digits. `used` is the count of characters taken; 0 when the text does not start with
// such a number. Overflow gives an infinity and the overflow flag, as the x87's rounding would.
constexpr Bits parseDecimal(std::string_view text, std::size_t& used, unsigned& flags) {
  std::size_t i = 0;
  used = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  Big digits;
  long long exponent10 = 0;
  bool anyDigit = false;
  bool point = false;
  int significantDigits = 0;
  bool droppedNonzero = false;  // digits beyond what can matter, only their being nonzero counts
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9')
      break;
    anyDigit = true;
    if (significantDigits == 0 && c == '0') {
      if (point)
        --exponent10;
      continue;
    }
    // 800 significant digits decide every rounding of this format; beyond them a nonzero digit
    // only breaks a tie, which a sticky digit does as well.
    if (significantDigits < 800) {
      digits.mulAdd(10, static_cast<std::uint32_t>(c - '0'));
      ++significantDigits;
      if (point)
        --exponent10;
    } else {
      droppedNonzero = droppedNonzero || c != '0';
      if (!point)
        ++exponent10;
    }
  }
  if (!anyDigit)
    return zero(false);
  if (droppedNonzero) {  // one more digit, a 1, stands for the rest
    digits.mulAdd(10, 1);
    --exponent10;
  }
  used = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool expNegative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      expNegative = text[j] == '-';
      ++j;
    }
    if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      long long e = 0;
      for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j)
        e = e < 100000000 ? e * 10 + (text[j] - '0') : e;
      exponent10 += expNegative ? -e : e;
      used = j;
    }
  }
  if (digits.isZero())
    return zero(negative);
  const long long magnitude = exponent10 + significantDigits;
  if (magnitude > 5000) {
    flags |= realflag::overflow | realflag::inexact;
    return infinity(negative);
  }
  if (magnitude < -5000) {
    flags |= realflag::underflow | realflag::inexact;
    return zero(negative);
  }
  if (exponent10 >= 0) {
    for (long long k = exponent10; k > 0; k -= 9)  // 10^9 fits a limb
      digits.mulAdd(k >= 9 ? 1000000000u : pow10(static_cast<int>(k)), 0);
    const int length = digits.bitLength();
    return roundPack(negative, length + bias - 1, digits.top128(), flags);
  }
  // digits / 10^n = digits 2^(s - n) / (5^n 2^s): a quotient of at least 130 bits, then the top
  // 128 of it with the remainder as a sticky bit.
  const int n = static_cast<int>(-exponent10);
  Big divisor(1);
  for (int k = n; k > 0; k -= 13)  // 5^13 fits a limb
    divisor.mulAdd(k >= 13 ? 1220703125u : pow5(k), 0);
  int s = divisor.bitLength() - digits.bitLength() + 130;
  if (s < 0)
    s = 0;
  Big rem = digits;
  rem.shiftLeft(s);
  const int steps = rem.bitLength() - divisor.bitLength();
  Big shifted = divisor;
  shifted.shiftLeft(steps);
  u128 q = 0;
  int qLength = 0;
  bool qSticky = false;
  for (int k = steps; k >= 0; --k) {
    const bool one = !rem.lessThan(shifted);
    if (one)
      rem.subtract(shifted);
    if (qLength > 0 || one) {
      if (qLength < 128) {
        q = (q << 1) | (one ? 1 : 0);
      } else {
        qSticky = qSticky || one;
      }
      ++qLength;
    }
    shifted.shiftRightOne();
  }
  // The quotient's value is q 2^(qLength - 128) when it has 128 bits or more.
  if (qLength < 128)
    q <<= (128 - qLength);
  if (qSticky || !rem.isZero())
    q |= 1;
  return roundPack(negative, qLength - s - n + bias - 1, q, flags);
}

}  // namespace softreal
