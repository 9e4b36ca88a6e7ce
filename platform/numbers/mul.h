// Multiplication.
#pragma once

#include "platform/numbers/round_pack.h"
#include "platform/numbers/x87.h"

namespace softreal {

// Multiplies exactly in 128 bits, so that roundPack does the only rounding, after special
// operands, infinities and zeros have returned early.
constexpr Bits mul(Bits a, Bits b, unsigned& flags) {
  Bits result;
  if (specialOperands(a, b, flags, result))
    return result;
  const Kind ka = kindOf(a);
  const Kind kb = kindOf(b);
  const bool sign = signOf(a) != signOf(b);
  if (ka == Kind::infinity || kb == Kind::infinity) {
    // Tested before noteDenormals, so infinity times zero adds only the invalid flag here.
    if (ka == Kind::zero || kb == Kind::zero) {
      flags |= realflag::invalid;
      return indefinite;
    }
    noteDenormals(a, b, flags);
    return infinity(sign);
  }
  noteDenormals(a, b, flags);
  if (ka == Kind::zero || kb == Kind::zero)
    return zero(sign);
  const u128 product = u128{a.significand} * b.significand;
  // The exponent belongs to bit 127 of the product: 1.0 times 1.0 gives 2^126 with exponent 16384,
  // one place below that bit, hence 1.0.
  return roundPack(sign, effectiveExponent(a) + effectiveExponent(b) - bias + 1, product, flags);
}

}  // namespace softreal
