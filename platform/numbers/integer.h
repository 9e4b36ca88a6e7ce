// Conversions between integers and the format.
#pragma once

#include <cstdint>

#include "platform/numbers/x87.h"

namespace softreal {

constexpr Bits fromUint64(u64 v, bool negative = false) {
  if (v == 0)
    return zero(negative);
  const int shift = std::countl_zero(v);
  return {v << shift, static_cast<std::uint16_t>((bias + 63 - shift) | (negative ? 0x8000 : 0))};
}
constexpr Bits fromInt64(std::int64_t v) {
  const bool negative = v < 0;
  const u64 magnitude = negative ? u64{0} - static_cast<u64>(v) : static_cast<u64>(v);
  return v == 0 ? zero(false) : fromUint64(magnitude, negative);
}

// Conversion to a signed integer of `bits` bits (16, 32 or 64), rounding toward zero or to nearest
// even, as fistp does: a NaN, an infinity or a value beyond the type is invalid and gives the
// integer indefinite, the type's smallest value.
constexpr std::int64_t toInteger(Bits a, int bits, bool toNearest, unsigned& flags) {
  const Kind k = kindOf(a);
  if (k == Kind::zero)
    return 0;
  if (k != Kind::normal && k != Kind::denormal) {
    flags |= realflag::invalid;
    return indefiniteInteger(bits);
  }
  const int e = effectiveExponent(a) - bias;  // a = significand 2^(e - 63)
  if (e > 63) {
    flags |= realflag::invalid;
    return indefiniteInteger(bits);
  }
  // The whole part above bit 64, the fraction below it (its lowest bit sticky).
  const u128 fixed = shiftRightSticky(u128{a.significand} << 64, 63 - e);
  u64 whole = static_cast<u64>(fixed >> 64);
  const u64 fraction = static_cast<u64>(fixed);
  bool carried = false;
  if (toNearest && (fraction > integerBit || (fraction == integerBit && (whole & 1) != 0))) {
    ++whole;
    carried = whole == 0;
  }
  const bool negative = signOf(a);
  const u64 limit = u64{1} << (bits - 1);  // |value| may reach this only when negative
  if (carried || whole > limit || (whole == limit && !negative)) {
    flags |= realflag::invalid;
    return indefiniteInteger(bits);
  }
  if (fraction != 0)
    flags |= realflag::inexact;
  return negative ? static_cast<std::int64_t>(u64{0} - whole) : static_cast<std::int64_t>(whole);
}

}  // namespace softreal
