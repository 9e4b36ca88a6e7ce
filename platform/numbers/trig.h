// Sine and cosine of an extended real, worked out in integer arithmetic so that every
// architecture and both kinds of Real get the same bits, and the compiler the same as the run: a
// table of them can be made at compile time.
//
// In fixed point: the argument reduced by a multiple of pi/2 to at most about pi/4 with 192 bits
// after the point, then the Taylor polynomials of sine over r and of cosine in r^2 with 127 bits
// after the point.
#pragma once

#include <array>
#include <bit>

#include "platform/numbers/double.h"
#include "platform/numbers/format.h"
#include "platform/numbers/integer.h"
#include "platform/numbers/round_pack.h"
#include "platform/numbers/x87.h"

namespace softreal {
namespace trig {

// An unsigned fixed-point number: 64 bits before the point, 192 after; least significant limb
// first.
struct Fixed {
  std::array<u64, 4> w{};
};

constexpr bool less(const Fixed& a, const Fixed& b) {
  for (int i = 3; i >= 0; --i) {
    if (a.w[i] != b.w[i])
      return a.w[i] < b.w[i];
  }
  return false;
}

// a - b, for b <= a.
constexpr Fixed sub(const Fixed& a, const Fixed& b) {
  Fixed r;
  u64 borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const u64 d = a.w[i] - b.w[i] - borrow;
    borrow = (a.w[i] < b.w[i] || (a.w[i] == b.w[i] && borrow != 0)) ? 1 : 0;
    r.w[i] = d;
  }
  return r;
}

constexpr Fixed mulSmall(const Fixed& a, u64 f) {
  Fixed r;
  u64 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 t = u128{a.w[i]} * f + carry;
    r.w[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  return r;
}

constexpr Fixed divSmall(const Fixed& a, u64 d) {
  Fixed r;
  u128 rem = 0;
  for (int i = 3; i >= 0; --i) {
    const u128 n = (rem << 64) | a.w[i];
    r.w[i] = static_cast<u64>(n / d);
    rem = n % d;
  }
  return r;
}

constexpr Fixed one() {
  return Fixed{{0, 0, 0, 1}};
}

// pi/2 to 192 places, truncated: pi's fraction in hexadecimal is 243F6A8885A308D3 13198A2E03707344
// A4093822299F31D0 082EFA98EC4E6C89 ...
constexpr Fixed halfPi() {
  return Fixed{{0x52049C1114CF98E8, 0x898CC51701B839A2, 0x921FB54442D18469, 1}};
}

// The exact value |x| as fixed point; x finite with |x| from 2^-32 to below 2^62.
constexpr Fixed fromBits(Bits x) {
  const int e = static_cast<int>(exponentOf(x)) - bias - 63;  // |x| = significand 2^e
  const int shift = e + 192;                                  // bit position of its lowest bit
  Fixed r;
  const int limb = shift / 64;
  const int bit = shift % 64;
  r.w[limb] = x.significand << bit;
  if (bit != 0 && limb + 1 < 4)
    r.w[limb + 1] = x.significand >> (64 - bit);
  return r;
}

// -- The polynomials, in 128 bits ------------------------------------------------------------
// Values below 2 with 127 bits after the point.
[[maybe_unused]] constexpr int unitShift = 127;  // unused by the code, named for the comments

// (a b) >> 127, rounded down: the product of two such values, as one of them.
constexpr u128 mul127(u128 a, u128 b) {
  const u64 a1 = static_cast<u64>(a >> 64);
  const u64 a0 = static_cast<u64>(a);
  const u64 b1 = static_cast<u64>(b >> 64);
  const u64 b0 = static_cast<u64>(b);
  const u128 low = u128{a0} * b0;
  const u128 mid1 = u128{a1} * b0;
  const u128 mid2 = u128{a0} * b1;
  const u128 high = u128{a1} * b1;
  // The 256-bit product as high:low halves.
  u128 lowHalf = low;
  u128 highHalf = high;
  const u128 m1 = mid1 << 64;
  lowHalf += m1;
  highHalf += (mid1 >> 64) + (lowHalf < m1 ? 1 : 0);
  const u128 m2 = mid2 << 64;
  lowHalf += m2;
  highHalf += (mid2 >> 64) + (lowHalf < m2 ? 1 : 0);
  return (highHalf << 1) | (lowHalf >> 127);
}

// 1 / (2n + 1)! and 1 / (2n)!, the coefficients of sine over r and of cosine in r^2, truncated.
constexpr int termCount = 20;
struct Coefficients {
  std::array<u128, termCount> sine{};
  std::array<u128, termCount> cosine{};
};
inline constexpr Coefficients coefficients = [] {
  Coefficients k;
  // 1/m! digit by digit: the 1.127 value divided by each factor in turn, through 256 bits so
  // that the truncations stay below the last place.
  Fixed f = one();
  for (int m = 0; m < 2 * termCount; ++m) {
    if (m > 0)
      f = divSmall(f, static_cast<u64>(m));
    // f is 1/m! with 192 bits after the point: its top 127 of them.
    const u128 v = (u128{f.w[3]} << 127) | (u128{f.w[2]} << 63) | (f.w[1] >> 1);
    (m % 2 == 0 ? k.cosine[m / 2] : k.sine[m / 2]) = v;
  }
  return k;
}();

// sum of (-1)^n c[n] z^n by Horner's rule, z below 1: every partial value stays positive, since
// each coefficient is more than z times the next.
constexpr u128 alternating(const std::array<u128, termCount>& c, u128 z) {
  u128 p = c[termCount - 1];
  for (int n = termCount - 2; n >= 0; --n)
    p = c[n] - mul127(z, p);
  return p;
}

enum class Function { sine, cosine };

// d rounded to the nearest whole number, a half to the even one, as nearbyint rounds in the
// run's rounding mode; d from 0 to below 2^62.
constexpr u64 nearestWhole(double d) {
  const auto whole = static_cast<u64>(d);  // toward zero
  const double rest = d - static_cast<double>(whole);
  if (rest > 0.5 || (rest == 0.5 && whole % 2 != 0))
    return whole + 1;
  return whole;
}

constexpr Bits evaluate(Bits x, Function f, unsigned& flags) {
  const Kind k = kindOf(x);
  if (k == Kind::quietNaN || k == Kind::signallingNaN)
    return propagateNaN(x, x, flags);
  if (k == Kind::unsupported || k == Kind::infinity ||
      static_cast<int>(exponentOf(x)) >= bias + 62) {
    flags |= realflag::invalid;
    return indefinite;
  }
  if (k == Kind::denormal)
    flags |= realflag::denormal;
  const bool negative = signOf(x);
  if (k == Kind::zero)
    return f == Function::sine ? x : fromInt64(1);
  if (static_cast<int>(exponentOf(x)) < bias - 32) {
    // sin x within half a unit of x, cos x within half a unit of 1. (A pseudo-denormal lands here
    // as well, at its own value.)
    flags |= realflag::inexact;
    if (f == Function::cosine)
      return fromInt64(1);
    // The sine in the format's own encoding of x (a pseudo-denormal as the normal it stands for).
    const Bits same =
        roundPack(negative, effectiveExponent(x) + 1, u128{x.significand} << 63, flags);
    if (exponentOf(same) == 0)
      flags |= realflag::underflow;
    return same;
  }
  const Fixed ax = fromBits(x);
  // The multiple of pi/2 nearest to |x|, from a binary64 estimate that may be one off near a
  // halfway point; the reduced argument then lies a little beyond pi/4 at most.
  unsigned ignored = 0;
  const double estimate = toDouble(absolute(x), ignored) * 0.63661977236758134308;
  const u64 quadrants = nearestWhole(estimate);
  const Fixed multiple = mulSmall(halfPi(), quadrants);
  bool rNegative = false;
  Fixed r;
  if (less(ax, multiple)) {
    r = sub(multiple, ax);
    rNegative = true;
  } else {
    r = sub(ax, multiple);
  }
  // sin(q pi/2 + r) and cos(q pi/2 + r) from sin r and cos r by the quadrant.
  const unsigned q = static_cast<unsigned>(quadrants % 4);
  const bool useSine = f == Function::sine ? q % 2 == 0 : q % 2 != 0;
  bool resultNegative = f == Function::sine ? q >= 2 : (q == 1 || q == 2);
  if (useSine && rNegative)
    resultNegative = !resultNegative;
  if (f == Function::sine && negative)
    resultNegative = !resultNegative;
  // |r| is below 1 (a little above pi/4 at most): r and r^2 with 127 bits after the point.
  const u128 r127 = (u128{r.w[2]} << 63) | (r.w[1] >> 1);
  const u128 z = mul127(r127, r127);
  if (!useSine) {
    const u128 c = alternating(coefficients.cosine, z);
    return roundPack(resultNegative, bias, c, flags);  // c 2^-127
  }
  // sin r = r P(r^2): r's significant bits from all 192 places, so that a small r keeps them.
  int top = 2;
  while (top >= 0 && r.w[top] == 0)
    --top;
  if (top < 0)
    return zero(resultNegative);
  const int length = top * 64 + 64 - std::countl_zero(r.w[top]);  // bits of r up to 2^-192
  const int shift = 192 - length;
  // r 2^shift, its top 128 bits: r = m 2^(length - 192 - 128)
  const u128 whole = (u128{r.w[2]} << 64) | r.w[1];
  u128 m = 0;
  if (shift == 0) {
    m = whole;
  } else if (shift < 64) {
    m = (whole << shift) | (r.w[0] >> (64 - shift));
  } else {
    const u128 lower = (u128{r.w[1]} << 64) | r.w[0];
    m = lower << (shift - 64);
  }
  const u128 p = alternating(coefficients.sine, z);  // below 1: 1.127
  const u128 product = mul127(m, p);                 // m P, still with 128 bits at most
  // m 2^(length - 320) P = product 2^(length - 320) = product 2^(x - bias - 127)
  return roundPack(resultNegative, length - 320 + bias + 127, product, flags);
}

}  // namespace trig

// sin x and cos x, rounded to nearest from a value good to about 2^-150 of the result: the
// correctly rounded result unless the exact one lies that close to a halfway point. |x| from 2^62
// on, an infinity and a NaN give the indefinite NaN with the invalid flag (a quiet NaN passes).
constexpr Bits sin(Bits x, unsigned& flags) {
  return trig::evaluate(x, trig::Function::sine, flags);
}

constexpr Bits cos(Bits x, unsigned& flags) {
  return trig::evaluate(x, trig::Function::cosine, flags);
}

}  // namespace softreal
