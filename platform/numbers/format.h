// The 80-bit extended format: 64-bit significand with an explicit integer bit, 15-bit exponent
// with bias 16383, sign; the status flags an operation raises, and how an operand is seen.
#pragma once

#include <bit>
#include <cstdint>

// The x87 status word's exception bits.
namespace realflag {
constexpr unsigned invalid = 0x01;
constexpr unsigned denormal = 0x02;
constexpr unsigned divideByZero = 0x04;
constexpr unsigned overflow = 0x08;
constexpr unsigned underflow = 0x10;
constexpr unsigned inexact = 0x20;
// The three that the run's control word lets trap.
constexpr unsigned trapping = invalid | divideByZero | overflow;
}  // namespace realflag

// The ten bytes of an extended real, as they lie in memory on a little-endian machine.
struct SoftRealBits {
  std::uint64_t significand = 0;   // bit 63 is the explicit integer bit
  std::uint16_t signExponent = 0;  // bit 15 the sign, bits 0-14 the biased exponent
  friend constexpr bool operator==(const SoftRealBits&, const SoftRealBits&) = default;
};

namespace softreal {

// The bits of a value as another type of the same size, as std::bit_cast (which not every
// standard library of a target has yet) gives them.
template <class To, class From>
constexpr To bitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using Bits = SoftRealBits;

constexpr int bias = 16383;
constexpr unsigned maxExponent = 0x7fff;
constexpr u64 integerBit = u64{1} << 63;
constexpr u64 quietBit = u64{1} << 62;

constexpr bool signOf(Bits a) {
  return (a.signExponent & 0x8000) != 0;
}
constexpr unsigned exponentOf(Bits a) {
  return a.signExponent & maxExponent;
}
constexpr Bits withSign(Bits a, bool negative) {
  return {a.significand,
          static_cast<std::uint16_t>((a.signExponent & maxExponent) | (negative ? 0x8000 : 0))};
}
constexpr Bits infinity(bool negative) {
  return {integerBit, static_cast<std::uint16_t>(maxExponent | (negative ? 0x8000 : 0))};
}
constexpr Bits zero(bool negative) {
  return {0, static_cast<std::uint16_t>(negative ? 0x8000 : 0)};
}

// How the x87 sees an operand. An unnormal (integer bit clear with an exponent that is neither 0
// nor all ones) and a pseudo-infinity or pseudo-NaN (integer bit clear, exponent all ones) are
// formats it no longer supports: any arithmetic on them is an invalid operation. A pseudo-denormal
// (exponent 0, integer bit set) it takes as the normal number of exponent 1, with the denormal
// flag.
enum class Kind { zero, denormal, normal, infinity, quietNaN, signallingNaN, unsupported };

constexpr Kind kindOf(Bits a) {
  const unsigned e = exponentOf(a);
  const u64 m = a.significand;
  if (e == 0)
    return m == 0 ? Kind::zero : Kind::denormal;
  if (e == maxExponent) {
    if ((m & integerBit) == 0)
      return Kind::unsupported;
    if (m == integerBit)
      return Kind::infinity;
    return (m & quietBit) != 0 ? Kind::quietNaN : Kind::signallingNaN;
  }
  return (m & integerBit) != 0 ? Kind::normal : Kind::unsupported;
}

constexpr bool isNaN(Bits a) {
  const Kind k = kindOf(a);
  return k == Kind::quietNaN || k == Kind::signallingNaN || k == Kind::unsupported;
}

constexpr int leadingZeros128(u128 v) {
  const u64 high = static_cast<u64>(v >> 64);
  return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<u64>(v));
}

// v shifted right by n, every bit shifted out ORed into the lowest bit that is kept.
constexpr u128 shiftRightSticky(u128 v, int n) {
  if (n <= 0)
    return v;
  if (n >= 128)
    return v != 0 ? 1 : 0;
  const u128 lost = v & ((u128{1} << n) - 1);
  return (v >> n) | (lost != 0 ? 1 : 0);
}

// The operand's significand and the exponent it counts with: a denormal's (and pseudo-denormal's)
// is that of exponent 1.
constexpr int effectiveExponent(Bits a) {
  const int e = static_cast<int>(exponentOf(a));
  return e == 0 ? 1 : e;
}

constexpr Bits negate(Bits a) {
  return {a.significand, static_cast<std::uint16_t>(a.signExponent ^ 0x8000)};
}
constexpr Bits absolute(Bits a) {
  return {a.significand, static_cast<std::uint16_t>(a.signExponent & maxExponent)};
}

// A nonzero finite operand's significand moved up to its integer bit, and the exponent with it.
constexpr void normalise(Bits a, u64& m, int& e) {
  m = a.significand;
  e = effectiveExponent(a);
  const int shift = std::countl_zero(m);
  m <<= shift;
  e -= shift;
}

}  // namespace softreal
