// Comparison, ordered and unordered.
#pragma once

#include "platform/numbers/x87.h"

namespace softreal {

// Comparison as the x87's fcomi (ordered: any NaN is invalid) or fucomi (unordered: only a
// signalling NaN or an unsupported format is). Zeros of both signs are equal.
enum class Order { less, equal, greater, unordered };

constexpr Order compare(Bits a, Bits b, bool signalling, unsigned& flags) {
  const Kind ka = kindOf(a);
  const Kind kb = kindOf(b);
  if (isNaN(a) || isNaN(b)) {
    if (signalling || ka == Kind::signallingNaN || kb == Kind::signallingNaN ||
        ka == Kind::unsupported || kb == Kind::unsupported)
      flags |= realflag::invalid;
    return Order::unordered;
  }
  noteDenormals(a, b, flags);
  if (ka == Kind::zero && kb == Kind::zero)
    return Order::equal;
  const bool sa = signOf(a);
  const bool sb = signOf(b);
  if (ka == Kind::zero)
    return sb ? Order::greater : Order::less;
  if (kb == Kind::zero)
    return sa ? Order::less : Order::greater;
  if (sa != sb)
    return sa ? Order::less : Order::greater;
  // Same sign: the magnitudes, a pseudo-denormal counting as of exponent 1.
  u64 ma = 0;
  u64 mb = 0;
  int ea = 0;
  int eb = 0;
  if (ka == Kind::infinity) {
    ma = integerBit;
    ea = static_cast<int>(maxExponent);
  } else {
    normalise(a, ma, ea);
  }
  if (kb == Kind::infinity) {
    mb = integerBit;
    eb = static_cast<int>(maxExponent);
  } else {
    normalise(b, mb, eb);
  }
  Order magnitude = Order::equal;
  if (ea != eb)
    magnitude = ea < eb ? Order::less : Order::greater;
  else if (ma != mb)
    magnitude = ma < mb ? Order::less : Order::greater;
  if (sa && magnitude != Order::equal)
    magnitude = magnitude == Order::less ? Order::greater : Order::less;
  return magnitude;
}

}  // namespace softreal
