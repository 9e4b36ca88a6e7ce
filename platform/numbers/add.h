// Addition and subtraction.
#pragma once

#include <utility>

#include "platform/numbers/round_pack.h"
#include "platform/numbers/x87.h"

namespace softreal {

constexpr Bits add(Bits a, Bits b, unsigned& flags) {
  Bits result;
  if (specialOperands(a, b, flags, result))
    return result;
  const Kind ka = kindOf(a);
  const Kind kb = kindOf(b);
  const bool sa = signOf(a);
  const bool sb = signOf(b);
  if (ka == Kind::infinity || kb == Kind::infinity) {
    if (ka == Kind::infinity && kb == Kind::infinity && sa != sb) {
      flags |= realflag::invalid;
      return indefinite;
    }
    noteDenormals(a, b, flags);
    return ka == Kind::infinity ? a : b;
  }
  noteDenormals(a, b, flags);
  if (ka == Kind::zero && kb == Kind::zero)
    return zero(sa && sb);
  if (ka == Kind::zero)
    return roundPack(sb, effectiveExponent(b) + 1, u128{b.significand} << 63, flags);
  if (kb == Kind::zero)
    return roundPack(sa, effectiveExponent(a) + 1, u128{a.significand} << 63, flags);

  // The larger magnitude first; both significands with 63 bits below them, the smaller one
  // shifted into line, everything it loses kept as a sticky bit.
  int ea = effectiveExponent(a);
  int eb = effectiveExponent(b);
  u128 ma = u128{a.significand} << 63;
  u128 mb = u128{b.significand} << 63;
  bool sign = sa;
  if (eb > ea || (eb == ea && mb > ma)) {
    std::swap(ea, eb);
    std::swap(ma, mb);
    sign = sb;
  }
  mb = shiftRightSticky(mb, ea - eb);
  u128 sum = 0;
  if (sa == sb) {
    sum = ma + mb;
  } else {
    sum = ma - mb;
    if (sum == 0)
      return zero(false);  // an exact cancellation is +0 when rounding to nearest
  }
  return roundPack(sign, ea + 1, sum, flags);
}

constexpr Bits sub(Bits a, Bits b, unsigned& flags) {
  Bits result;
  if (specialOperands(a, b, flags, result))
    return result;
  return add(a, negate(b), flags);
}

}  // namespace softreal
