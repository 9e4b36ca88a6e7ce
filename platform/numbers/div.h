// Division.
#pragma once

#include "platform/numbers/round_pack.h"
#include "platform/numbers/x87.h"

namespace softreal {

constexpr Bits div(Bits a, Bits b, unsigned& flags) {
  Bits result;
  if (specialOperands(a, b, flags, result))
    return result;
  const Kind ka = kindOf(a);
  const Kind kb = kindOf(b);
  const bool sign = signOf(a) != signOf(b);
  if (ka == Kind::infinity) {
    if (kb == Kind::infinity) {
      flags |= realflag::invalid;
      return indefinite;
    }
    noteDenormals(a, b, flags);
    return infinity(sign);
  }
  if (kb == Kind::infinity) {
    noteDenormals(a, b, flags);
    return zero(sign);
  }
  if (kb == Kind::zero) {
    if (ka == Kind::zero) {
      flags |= realflag::invalid;
      return indefinite;
    }
    flags |= realflag::divideByZero;
    return infinity(sign);
  }
  noteDenormals(a, b, flags);
  if (ka == Kind::zero)
    return zero(sign);
  u64 ma = 0;
  u64 mb = 0;
  int ea = 0;
  int eb = 0;
  normalise(a, ma, ea);
  normalise(b, mb, eb);
  // Two 64-bit quotient digits and the remainder as a sticky bit; the first digit has its top bit
  // set (ma is taken one place lower where it is not below mb).
  int exponent = ea - eb + bias - 1;
  u128 numerator = u128{ma} << 64;
  if (ma >= mb) {
    numerator >>= 1;
    exponent += 1;
  }
  const u64 q1 = static_cast<u64>(numerator / mb);
  const u128 r1 = numerator % mb;
  const u128 n2 = r1 << 64;
  const u64 q2 = static_cast<u64>(n2 / mb);
  const bool rest = n2 % mb != 0;
  const u128 q = (u128{q1} << 64) | q2 | (rest ? 1 : 0);
  return roundPack(sign, exponent, q, flags);
}

}  // namespace softreal
