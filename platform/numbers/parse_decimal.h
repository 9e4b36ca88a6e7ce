// Decimal text to the nearest extended value.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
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

// A number of up to 128 bits as a Big.
constexpr Big bigFrom(u128 v) {
  Big big(static_cast<std::uint32_t>(v >> 96));
  for (int shift = 64; shift >= 0; shift -= 32) {
    big.mulAdd(65536, 0);
    big.mulAdd(65536, static_cast<std::uint32_t>(v >> shift));
  }
  return big;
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
  u128 wide = 0;  // the significant digits while there are at most 38 of them
  Big digits;     // all of them from the 39th on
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
      const auto digit = static_cast<std::uint32_t>(c - '0');
      if (significantDigits < 38) {
        wide = wide * 10 + digit;
      } else {
        if (significantDigits == 38)
          digits = bigFrom(wide);
        digits.mulAdd(10, digit);
      }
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
  if (significantDigits == 0)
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
  // The numbers people write (up to 21 significant digits, a power of ten up to 27 from them)
  // in words of 64 and 128 bits: the same 128 bits and sticky bit for the rounding as below.
  const bool narrow = (wide >> 64) == 0 && significantDigits <= 38;
  if ((narrow && exponent10 >= 0 && exponent10 <= 19) ||
      (significantDigits <= 21 && exponent10 >= 0 && exponent10 <= 17)) {
    u128 p = wide;
    for (long long k = exponent10; k > 0; --k)
      p *= 10;  // below 2^64 10^19 or 10^21 10^17, both below 2^128
    const int length = 128 - leadingZeros128(p);
    return roundPack(negative, length + bias - 1, p << (128 - length), flags);
  }
  if (!narrow && significantDigits <= 21 && exponent10 < 0 && exponent10 >= -27) {
    // The same division with the digits in two words: a quotient of 193 to 256 bits in four.
    const int m = static_cast<int>(-exponent10);
    std::uint64_t divisor = 1;
    for (int k = 0; k < m; ++k)
      divisor *= 5;
    const int c = leadingZeros128(wide);
    const u128 top = wide << c;
    const std::uint64_t words[4] = {static_cast<std::uint64_t>(top >> 64),
                                    static_cast<std::uint64_t>(top), 0, 0};
    std::uint64_t q[4] = {};
    u128 r = 0;
    for (int w = 0; w < 4; ++w) {
      const u128 part = (r << 64) | words[w];
      q[w] = static_cast<std::uint64_t>(part / divisor);
      r = part % divisor;
    }
    // top >= 2^127 > 2^64 5^m: q[0] holds the quotient's first bits.
    const int z = std::countl_zero(q[0]);
    const int qLength = 256 - z;
    const u128 high = (u128{q[0]} << 64) | q[1];
    const u128 low = (u128{q[2]} << 64) | q[3];
    u128 quotient = z == 0 ? high : (high << z) | (low >> (128 - z));
    const bool sticky = r != 0 || (z == 0 ? low != 0 : (low << z) != 0);
    if (sticky)
      quotient |= 1;
    return roundPack(negative, qLength - (c + 128) - m + bias - 1, quotient, flags);
  }
  if (narrow && exponent10 >= -27 && exponent10 < 0) {
    const auto n = static_cast<std::uint64_t>(wide);
    // n 2^(c + 128) / 5^m with n moved up to 64 bits: a quotient of 129 to 192 bits in three
    // words, the remainder below them as sticky.
    const int m = static_cast<int>(-exponent10);
    std::uint64_t divisor = 1;
    for (int k = 0; k < m; ++k)
      divisor *= 5;  // 5^27 < 2^63
    const int c = std::countl_zero(n);
    const std::uint64_t top = n << c;
    const std::uint64_t q2 = top / divisor;
    u128 r = top % divisor;
    const std::uint64_t q1 = static_cast<std::uint64_t>((r << 64) / divisor);
    r = (r << 64) % divisor;
    const std::uint64_t q0 = static_cast<std::uint64_t>((r << 64) / divisor);
    r = (r << 64) % divisor;
    // top >= 2^63 > 5^m: q2 holds the quotient's first bits, the top 128 are q2, q1 and the
    // first z bits of q0.
    const int z = std::countl_zero(q2);
    const int qLength = 192 - z;
    u128 q = (((u128{q2} << 64) | q1) << z) | (z != 0 ? q0 >> (64 - z) : 0);
    const bool sticky = r != 0 || (z != 0 ? (q0 << z) != 0 : q0 != 0);
    if (sticky)
      q |= 1;
    return roundPack(negative, qLength - (c + 128) - m + bias - 1, q, flags);
  }
  if (significantDigits <= 38)
    digits = bigFrom(wide);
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
