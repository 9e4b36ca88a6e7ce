// Sine and cosine in fixed point: the argument reduced by a multiple of pi/2 to at most about
// pi/4, then the Taylor series of sine or cosine, all with 192 bits after the point.
#include "platform/real_trig.h"

#include <array>
#include <cmath>

namespace softreal {
namespace {

// An unsigned fixed-point number: 64 bits before the point, 192 after; least significant limb
// first.
struct Fixed {
  std::array<u64, 4> w{};
};

bool isZero(const Fixed& a) {
  return (a.w[0] | a.w[1] | a.w[2] | a.w[3]) == 0;
}

bool less(const Fixed& a, const Fixed& b) {
  for (int i = 3; i >= 0; --i) {
    if (a.w[i] != b.w[i])
      return a.w[i] < b.w[i];
  }
  return false;
}

Fixed add(const Fixed& a, const Fixed& b) {
  Fixed r;
  u64 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 s = u128{a.w[i]} + b.w[i] + carry;
    r.w[i] = static_cast<u64>(s);
    carry = static_cast<u64>(s >> 64);
  }
  return r;
}

// a - b, for b <= a.
Fixed sub(const Fixed& a, const Fixed& b) {
  Fixed r;
  u64 borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const u64 d = a.w[i] - b.w[i] - borrow;
    borrow = (a.w[i] < b.w[i] || (a.w[i] == b.w[i] && borrow != 0)) ? 1 : 0;
    r.w[i] = d;
  }
  return r;
}

// a * b, the bits below the last place dropped; the product must stay below 2^64.
Fixed mul(const Fixed& a, const Fixed& b) {
  std::array<u64, 8> p{};
  for (int i = 0; i < 4; ++i) {
    u64 carry = 0;
    for (int j = 0; j < 4; ++j) {
      const u128 t = u128{a.w[i]} * b.w[j] + p[i + j] + carry;
      p[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    p[i + 4] = carry;
  }
  return Fixed{{p[3], p[4], p[5], p[6]}};
}

Fixed mulSmall(const Fixed& a, u64 f) {
  Fixed r;
  u64 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 t = u128{a.w[i]} * f + carry;
    r.w[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  return r;
}

Fixed divSmall(const Fixed& a, u64 d) {
  Fixed r;
  u128 rem = 0;
  for (int i = 3; i >= 0; --i) {
    const u128 n = (rem << 64) | a.w[i];
    r.w[i] = static_cast<u64>(n / d);
    rem = n % d;
  }
  return r;
}

Fixed one() {
  return Fixed{{0, 0, 0, 1}};
}

// pi/2 to 192 places, truncated: pi's fraction in hexadecimal is 243F6A8885A308D3 13198A2E03707344
// A4093822299F31D0 082EFA98EC4E6C89 ...
Fixed halfPi() {
  return Fixed{{0x52049C1114CF98E8, 0x898CC51701B839A2, 0x921FB54442D18469, 1}};
}

// The exact value |x| as fixed point; x finite with |x| from 2^-32 to below 2^62.
Fixed fromBits(Bits x) {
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

Bits toBits(const Fixed& a, bool negative, unsigned& flags) {
  int top = 3;
  while (top >= 0 && a.w[top] == 0)
    --top;
  if (top < 0)
    return zero(negative);
  const int length = top * 64 + 64 - std::countl_zero(a.w[top]);
  // The top 128 bits, the rest as a sticky bit.
  u128 sig = 0;
  bool sticky = false;
  for (int i = 0; i < length; ++i) {
    const int from = length - 1 - i;
    const bool b = ((a.w[from / 64] >> (from % 64)) & 1) != 0;
    if (i < 128)
      sig = (sig << 1) | (b ? 1 : 0);
    else
      sticky = sticky || b;
  }
  if (length < 128)
    sig <<= 128 - length;
  return roundPack(negative, length - 193 + bias, sig | (sticky ? 1 : 0), flags);
}

// The Taylor series of sine (odd) or cosine (even) at r, |r| below 1: the terms alternate and
// fall, so every partial sum stays positive.
Fixed series(const Fixed& r, bool odd) {
  const Fixed r2 = mul(r, r);
  Fixed term = odd ? r : one();
  Fixed sum = term;
  for (u64 n = odd ? 2 : 1; !isZero(term); n += 2) {
    term = divSmall(mul(term, r2), n * (n + 1));
    sum = ((n / 2) % 2 == (odd ? 1u : 0u)) ? sub(sum, term) : add(sum, term);
  }
  return sum;
}

enum class Function { sine, cosine };

Bits evaluate(Bits x, Function f, unsigned& flags) {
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
  const auto quadrants = static_cast<u64>(std::nearbyint(estimate));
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
  bool useSine = f == Function::sine ? q % 2 == 0 : q % 2 != 0;
  bool resultNegative = f == Function::sine ? q >= 2 : (q == 1 || q == 2);
  if (useSine && rNegative)
    resultNegative = !resultNegative;
  if (f == Function::sine && negative)
    resultNegative = !resultNegative;
  return toBits(series(r, useSine), resultNegative, flags);
}

}  // namespace

Bits sin(Bits x, unsigned& flags) {
  return evaluate(x, Function::sine, flags);
}

Bits cos(Bits x, unsigned& flags) {
  return evaluate(x, Function::cosine, flags);
}

}  // namespace softreal
