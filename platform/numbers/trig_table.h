// Sine and cosine worked out by the compiler, for tables of values known before the run: the same
// bits as realSin and realCos give at run time, with nothing of the table in writable memory.
#pragma once

#include <cstdint>

#include "platform/numbers/real.h"
#include "platform/numbers/trig.h"

namespace realtable {

#if !defined(SCHNITT_REAL_IN_SOFTWARE)
// The sixteen bytes of an x87 long double with its six unused ones named, so that a cast at compile
// time reads and writes no undefined byte. The unused ones are bytes: only a byte may take the
// indeterminate value they hold in a long double (clang refuses a wider type there).
struct Bytes {
  std::uint64_t significand = 0;
  std::uint16_t signExponent = 0;
  unsigned char unused[6] = {};
};
#endif

constexpr RealBits bitsOf(Real x) {
#if defined(SCHNITT_REAL_IN_SOFTWARE)
  return x.bits();
#else
  const Bytes b = softreal::bitCast<Bytes>(x);
  return {b.significand, b.signExponent};
#endif
}

constexpr Real fromBits(RealBits bits) {
#if defined(SCHNITT_REAL_IN_SOFTWARE)
  return SoftReal::fromBits(bits);
#else
  return softreal::bitCast<Real>(Bytes{bits.significand, bits.signExponent, {}});
#endif
}

}  // namespace realtable

// sin x and cos x as realSin and realCos; only for an x whose results raise no trapping fault
// (a finite x below 2^62 in size), which a constant cannot take.
constexpr Real realSinAtCompileTime(Real x) {
  unsigned flags = 0;
  return realtable::fromBits(softreal::sin(realtable::bitsOf(x), flags));
}
constexpr Real realCosAtCompileTime(Real x) {
  unsigned flags = 0;
  return realtable::fromBits(softreal::cos(realtable::bitsOf(x), flags));
}
