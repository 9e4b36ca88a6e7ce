// What is the x87's own where the format leaves a choice: the NaN an invalid operation gives, the
// integer an invalid conversion gives, how NaN operands propagate, and the flag a denormal
// operand raises. Every operation takes these from here. (Tininess, judged after rounding as the
// x87 judges it, is roundPack's.)
#pragma once

#include <cstdint>

#include "platform/numbers/format.h"

namespace softreal {

// The value the x87 gives for an invalid operation with the exception masked: the negative quiet
// NaN with nothing else set ("real indefinite").
constexpr Bits indefinite{integerBit | quietBit, 0xffff};

// The integer the x87 gives for an invalid conversion to `bits` bits (16, 32 or 64) with the
// exception masked: the type's smallest value ("integer indefinite").
constexpr std::int64_t indefiniteInteger(int bits) {
  return static_cast<std::int64_t>(~u64{0} << (bits - 1));
}

// The NaN that an operation with a NaN operand gives: a signalling one raises invalid and comes
// out quiet; of a quiet and a signalling NaN the quiet one, of two of a kind the one with the
// larger significand.
constexpr Bits quieted(Bits a) {
  return {a.significand | quietBit, a.signExponent};
}
constexpr Bits propagateNaN(Bits a, Bits b, unsigned& flags) {
  const Kind ka = kindOf(a);
  const Kind kb = kindOf(b);
  if (ka == Kind::signallingNaN || kb == Kind::signallingNaN)
    flags |= realflag::invalid;
  const bool aNaN = ka == Kind::quietNaN || ka == Kind::signallingNaN;
  const bool bNaN = kb == Kind::quietNaN || kb == Kind::signallingNaN;
  if (aNaN && bNaN && ka != kb)  // a quiet one wins over a signalling one
    return quieted(ka == Kind::quietNaN ? a : b);
  if (aNaN && bNaN) {
    const u64 ma = a.significand | quietBit;
    const u64 mb = b.significand | quietBit;
    if (ma != mb)
      return quieted(ma > mb ? a : b);
    return quieted(signOf(a) ? b : a);
  }
  return quieted(aNaN ? a : b);
}

// The checks every two-operand operation starts with. True when `result` holds the answer already.
constexpr bool specialOperands(Bits a, Bits b, unsigned& flags, Bits& result) {
  const Kind ka = kindOf(a);
  const Kind kb = kindOf(b);
  if (ka == Kind::unsupported || kb == Kind::unsupported) {
    flags |= realflag::invalid;
    result = indefinite;
    return true;
  }
  const bool aNaN = ka == Kind::quietNaN || ka == Kind::signallingNaN;
  const bool bNaN = kb == Kind::quietNaN || kb == Kind::signallingNaN;
  if (aNaN || bNaN) {
    result = propagateNaN(a, b, flags);
    return true;
  }
  return false;
}

constexpr void noteDenormals(Bits a, Bits b, unsigned& flags) {
  if (kindOf(a) == Kind::denormal || kindOf(b) == Kind::denormal)
    flags |= realflag::denormal;
}

}  // namespace softreal
