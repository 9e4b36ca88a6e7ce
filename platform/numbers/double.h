// Conversions between binary64 and the format.
#pragma once

#include "platform/numbers/format.h"

namespace softreal {

// From a binary64: exact; a signalling NaN is invalid and comes out quiet, a denormal raises the
// denormal flag.
constexpr Bits fromDouble(double d, unsigned& flags) {
  const u64 raw = bitCast<u64>(d);
  const bool negative = (raw >> 63) != 0;
  const unsigned e = static_cast<unsigned>(raw >> 52) & 0x7ff;
  const u64 fraction = raw & ((u64{1} << 52) - 1);
  if (e == 0x7ff) {
    if (fraction == 0)
      return infinity(negative);
    if ((fraction & (u64{1} << 51)) == 0)
      flags |= realflag::invalid;
    return {integerBit | quietBit | (fraction << 11),
            static_cast<std::uint16_t>(maxExponent | (negative ? 0x8000 : 0))};
  }
  if (e == 0) {
    if (fraction == 0)
      return zero(negative);
    flags |= realflag::denormal;
    const int shift = std::countl_zero(fraction);
    return {fraction << shift,
            static_cast<std::uint16_t>((bias - 1011 - shift) | (negative ? 0x8000 : 0))};
  }
  return {integerBit | (fraction << 11),
          static_cast<std::uint16_t>((e - 1023 + bias) | (negative ? 0x8000 : 0))};
}

// To a binary64, rounding to nearest even at 53 bits with its denormals, as fstp m64 does.
constexpr double toDouble(Bits a, unsigned& flags) {
  const Kind k = kindOf(a);
  const bool negative = signOf(a);
  const u64 signBit = negative ? u64{1} << 63 : 0;
  switch (k) {
    case Kind::unsupported:
      flags |= realflag::invalid;
      return bitCast<double>(u64{0xfff8000000000000});
    case Kind::signallingNaN:
      flags |= realflag::invalid;
      [[fallthrough]];
    case Kind::quietNaN:
      return bitCast<double>(signBit | (u64{0x7ff} << 52) | (u64{1} << 51) |
                             ((a.significand >> 11) & ((u64{1} << 52) - 1)));
    case Kind::infinity:
      return bitCast<double>(signBit | (u64{0x7ff} << 52));
    case Kind::zero:
      return bitCast<double>(signBit);
    default:
      break;
  }
  u64 m = 0;
  int e = 0;
  normalise(a, m, e);
  int de = e - bias + 1023;  // the binary64 exponent field the value would have
  int drop = 11;             // of the 64 bits, 53 are kept
  bool tiny = false;
  if (de < 1) {
    // Tiny after rounding, as in the extended format: unless 53 bits of all ones round up to the
    // smallest normal.
    const bool carries = (m >> 11) == (u64{1} << 53) - 1 && (m & 0x7ff) >= 0x400;
    tiny = de < 0 || !carries;
    drop += 1 - de;
    de = 0;
  }
  const u128 r = shiftRightSticky(u128{m} << 64, drop);
  u64 kept = static_cast<u64>(r >> 64);
  const u64 lost = static_cast<u64>(r);
  if (lost != 0) {
    flags |= realflag::inexact;
    if (tiny)
      flags |= realflag::underflow;
    if (lost > integerBit || (lost == integerBit && (kept & 1) != 0))
      ++kept;
  }
  // kept holds the integer bit at bit 52 for a normal; a carry past it moves up a binade.
  if (de == 0) {
    if (kept >> 52 != 0)
      de = 1;
  } else if (kept >> 53 != 0) {
    kept >>= 1;
    ++de;
  }
  if (de >= 0x7ff) {
    flags |= realflag::overflow | realflag::inexact;
    return bitCast<double>(signBit | (u64{0x7ff} << 52));
  }
  return bitCast<double>(signBit | (static_cast<u64>(de) << 52) | (kept & ((u64{1} << 52) - 1)));
}

}  // namespace softreal
