// Rounding an exact result to the format, and packing it.
#pragma once

#include "platform/numbers/format.h"

namespace softreal {

// Rounds sig * 2^(exponent - bias - 127) to the format, to nearest even at 64 bits, and packs it.
// sig's lowest bit may be a sticky bit standing for anything nonzero below it. Tininess is judged
// after rounding, as the x87 does: a result that rounds at 64 bits (as if the exponent had no
// bound) to the smallest normal or above is not tiny. A tiny result raises underflow only when it
// is also inexact.
constexpr Bits roundPack(bool negative, int exponent, u128 sig, unsigned& flags) {
  if (sig == 0)
    return zero(negative);
  const int shift = leadingZeros128(sig);
  sig <<= shift;
  exponent -= shift;
  bool tiny = false;
  if (exponent < 1) {
    const u64 h = static_cast<u64>(sig >> 64);
    const u64 l = static_cast<u64>(sig);
    const bool carries =
        h == ~u64{0} && (l > (u64{1} << 63) || (l == (u64{1} << 63) && (h & 1) != 0));
    tiny = exponent < 0 || !carries;
    sig = shiftRightSticky(sig, 1 - exponent);
    exponent = 0;  // the field of a denormal; it becomes 1 if rounding reaches the integer bit
  }
  u64 high = static_cast<u64>(sig >> 64);
  const u64 low = static_cast<u64>(sig);
  constexpr u64 half = u64{1} << 63;
  if (low != 0) {
    flags |= realflag::inexact;
    if (tiny)
      flags |= realflag::underflow;
    if (low > half || (low == half && (high & 1) != 0)) {
      ++high;
      if (high == 0) {  // carried out of the significand: one binade up
        high = integerBit;
        ++exponent;
      }
    }
  }
  if (exponent == 0 && (high & integerBit) != 0)
    exponent = 1;  // a denormal rounded up to the smallest normal
  if (exponent >= static_cast<int>(maxExponent)) {
    flags |= realflag::overflow | realflag::inexact;
    return infinity(negative);
  }
  return {high,
          static_cast<std::uint16_t>(static_cast<unsigned>(exponent) | (negative ? 0x8000u : 0u))};
}

}  // namespace softreal
