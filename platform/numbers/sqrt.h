// The square root.
#pragma once

#include <type_traits>

#include "platform/numbers/round_pack.h"
#include "platform/numbers/x87.h"

namespace softreal {

// The largest r with r * r <= n, for n from 2^126 to below 2^128.
constexpr u64 integerSqrt(u128 n) {
  if (std::is_constant_evaluated()) {
    // Digit by digit, two bits of n at a time.
    u128 rem = 0;
    u64 root = 0;
    for (int i = 126; i >= 0; i -= 2) {
      rem = (rem << 2) | ((n >> i) & 3);
      const u128 trial = (u128{root} << 2) | 1;
      root <<= 1;
      if (rem >= trial) {
        rem -= trial;
        root |= 1;
      }
    }
    return root;
  }
  // The binary64 root of the top half is within 2^12 of the answer (the binary64 root is
  // correctly rounded on every machine, so this is the same everywhere); one step of Newton's
  // brings it within 1, and the last steps make it exact.
  constexpr u64 largest = ~u64{0};
  const double top = static_cast<double>(static_cast<u64>(n >> 64));
  const double estimate = __builtin_sqrt(top) * 4294967296.0;
  u128 r = estimate >= 18446744073709551615.0 ? largest : static_cast<u64>(estimate);
  r = (r + n / r) / 2;
  if (r > largest)
    r = largest;
  while (r * r > n)
    --r;
  while (r < largest && (r + 1) * (r + 1) <= n)
    ++r;
  return static_cast<u64>(r);
}

constexpr Bits sqrt(Bits a, unsigned& flags) {
  const Kind k = kindOf(a);
  switch (k) {
    case Kind::unsupported:
      flags |= realflag::invalid;
      return indefinite;
    case Kind::quietNaN:
    case Kind::signallingNaN:
      return propagateNaN(a, a, flags);
    case Kind::zero:
      return a;
    default:
      break;
  }
  if (signOf(a)) {
    flags |= realflag::invalid;
    return indefinite;
  }
  if (k == Kind::denormal)
    flags |= realflag::denormal;
  if (k == Kind::infinity)
    return a;
  u64 m = 0;
  int e = 0;
  normalise(a, m, e);
  // a = m 2^p with p = e - bias - 63; m 2^63 or m 2^64 makes the power even, and its root has 64
  // bits. The root is never exactly halfway between two values, so the remainder decides alone.
  const int p = e - bias - 63;
  const int s = (p & 1) != 0 ? 63 : 64;  // p - s even (p odd: 63)
  const u128 n = u128{m} << s;
  const u64 r = integerSqrt(n);
  const u128 rest = n - u128{r} * r;
  const int half = (p - s) / 2;  // exact: p - s is even
  // r 2^half, with 64 bits below it for the rounding.
  u128 sig = u128{r} << 64;
  if (rest != 0)
    sig |= rest > r ? (u128{1} << 63) | 1 : 1;  // above the halfway point, or below it
  return roundPack(false, half + bias + 63, sig, flags);
}

}  // namespace softreal
