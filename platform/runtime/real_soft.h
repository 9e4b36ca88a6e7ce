// The extended real in software: the 80-bit format of the x87 (64-bit significand with an explicit
// integer bit, 15-bit exponent with bias 16383, sign), computed with integer arithmetic alone so
// that every architecture gets the x87's results bit for bit, with its rounding to nearest even at
// 64 bits and the status flags it raises.
//
// The functions in namespace softreal are the arithmetic itself: each returns its result as the
// x87 gives it with every exception masked and ORs into `flags` the status bits the x87 sets.
// SoftReal's operators use them and end the run where the armed x87 traps: division by zero (200),
// overflow (205) and invalid operation (207).
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using Bits = SoftRealBits;

constexpr int bias = 16383;
constexpr unsigned maxExponent = 0x7fff;
constexpr u64 integerBit = u64{1} << 63;
constexpr u64 quietBit = u64{1} << 62;
// The value the x87 gives for an invalid operation with the exception masked: the negative quiet
// NaN with nothing else set ("real indefinite").
constexpr Bits indefinite{integerBit | quietBit, 0xffff};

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

// The operand's significand and the exponent it counts with: a denormal's (and pseudo-denormal's)
// is that of exponent 1.
constexpr int effectiveExponent(Bits a) {
  const int e = static_cast<int>(exponentOf(a));
  return e == 0 ? 1 : e;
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

constexpr Bits negate(Bits a) {
  return {a.significand, static_cast<std::uint16_t>(a.signExponent ^ 0x8000)};
}
constexpr Bits absolute(Bits a) {
  return {a.significand, static_cast<std::uint16_t>(a.signExponent & maxExponent)};
}

constexpr Bits sub(Bits a, Bits b, unsigned& flags) {
  Bits result;
  if (specialOperands(a, b, flags, result))
    return result;
  return add(a, negate(b), flags);
}

constexpr Bits mul(Bits a, Bits b, unsigned& flags) {
  Bits result;
  if (specialOperands(a, b, flags, result))
    return result;
  const Kind ka = kindOf(a);
  const Kind kb = kindOf(b);
  const bool sign = signOf(a) != signOf(b);
  if (ka == Kind::infinity || kb == Kind::infinity) {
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
  return roundPack(sign, effectiveExponent(a) + effectiveExponent(b) - bias + 1, product, flags);
}

// A nonzero finite operand's significand moved up to its integer bit, and the exponent with it.
constexpr void normalise(Bits a, u64& m, int& e) {
  m = a.significand;
  e = effectiveExponent(a);
  const int shift = std::countl_zero(m);
  m <<= shift;
  e -= shift;
}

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

// The largest r with r * r <= n, for n from 2^126 to below 2^128.
constexpr u64 integerSqrt(u128 n) {
  if (std::is_constant_evaluated()) {
    // Digit by digit, two bits of n at a time.
    u128 rem = 0;
    u64 root = 0;
    for (int i = 126; i >= 0; i -= 2) {
      rem = (rem << 2) | ((n >> i) & 3);
      const u128 trial = (u128{root} << 2) | 1;
      root <<= 1;
      if (rem >= trial) {
        rem -= trial;
        root |= 1;
      }
    }
    return root;
  }
  // The binary64 root of the top half is within 2^12 of the answer (the binary64 root is
  // correctly rounded on every machine, so this is the same everywhere); one step of Newton's
  // brings it within 1, and the last steps make it exact.
  constexpr u64 largest = ~u64{0};
  const double top = static_cast<double>(static_cast<u64>(n >> 64));
  const double estimate = __builtin_sqrt(top) * 4294967296.0;
  u128 r = estimate >= 18446744073709551615.0 ? largest : static_cast<u64>(estimate);
  r = (r + n / r) / 2;
  if (r > largest)
    r = largest;
  while (r * r > n)
    --r;
  while (r < largest && (r + 1) * (r + 1) <= n)
    ++r;
  return static_cast<u64>(r);
}

constexpr Bits sqrt(Bits a, unsigned& flags) {
  const Kind k = kindOf(a);
  switch (k) {
    case Kind::unsupported:
      flags |= realflag::invalid;
      return indefinite;
    case Kind::quietNaN:
    case Kind::signallingNaN:
      return propagateNaN(a, a, flags);
    case Kind::zero:
      return a;
    default:
      break;
  }
  if (signOf(a)) {
    flags |= realflag::invalid;
    return indefinite;
  }
  if (k == Kind::denormal)
    flags |= realflag::denormal;
  if (k == Kind::infinity)
    return a;
  u64 m = 0;
  int e = 0;
  normalise(a, m, e);
  // a = m 2^p with p = e - bias - 63; m 2^63 or m 2^64 makes the power even, and its root has 64
  // bits. The root is never exactly halfway between two values, so the remainder decides alone.
  const int p = e - bias - 63;
  const int s = (p & 1) != 0 ? 63 : 64;  // p - s even (p odd: 63)
  const u128 n = u128{m} << s;
  const u64 r = integerSqrt(n);
  const u128 rest = n - u128{r} * r;
  const int half = (p - s) / 2;  // exact: p - s is even
  // r 2^half, with 64 bits below it for the rounding.
  u128 sig = u128{r} << 64;
  if (rest != 0)
    sig |= rest > r ? (u128{1} << 63) | 1 : 1;  // above the halfway point, or below it
  return roundPack(false, half + bias + 63, sig, flags);
}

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
  const auto indefiniteInteger = static_cast<std::int64_t>(~u64{0} << (bits - 1));
  const Kind k = kindOf(a);
  if (k == Kind::zero)
    return 0;
  if (k != Kind::normal && k != Kind::denormal) {
    flags |= realflag::invalid;
    return indefiniteInteger;
  }
  const int e = effectiveExponent(a) - bias;  // a = significand 2^(e - 63)
  if (e > 63) {
    flags |= realflag::invalid;
    return indefiniteInteger;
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
    return indefiniteInteger;
  }
  if (fraction != 0)
    flags |= realflag::inexact;
  return negative ? static_cast<std::int64_t>(u64{0} - whole) : static_cast<std::int64_t>(whole);
}

// From a binary64: exact; a signalling NaN is invalid and comes out quiet, a denormal raises the
// denormal flag.
constexpr Bits fromDouble(double d, unsigned& flags) {
  const u64 raw = std::bit_cast<u64>(d);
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
      return std::bit_cast<double>(u64{0xfff8000000000000});
    case Kind::signallingNaN:
      flags |= realflag::invalid;
      [[fallthrough]];
    case Kind::quietNaN:
      return std::bit_cast<double>(signBit | (u64{0x7ff} << 52) | (u64{1} << 51) |
                                   ((a.significand >> 11) & ((u64{1} << 52) - 1)));
    case Kind::infinity:
      return std::bit_cast<double>(signBit | (u64{0x7ff} << 52));
    case Kind::zero:
      return std::bit_cast<double>(signBit);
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
    return std::bit_cast<double>(signBit | (u64{0x7ff} << 52));
  }
  return std::bit_cast<double>(signBit | (static_cast<u64>(de) << 52) |
                               (kept & ((u64{1} << 52) - 1)));
}

// -- Decimal input -----------------------------------------------------------------------------

// An unsigned integer of any size, least significant 32-bit limb first, for the exact conversion
// of a decimal number. Only as much as that conversion needs.
class Big {
 public:
  constexpr explicit Big(std::uint32_t v = 0) {
    if (v != 0)
      limbs_.push_back(v);
  }
  constexpr bool isZero() const { return limbs_.empty(); }
  constexpr int bitLength() const {
    if (limbs_.empty())
      return 0;
    return static_cast<int>(limbs_.size()) * 32 - std::countl_zero(limbs_.back());
  }
  constexpr bool bit(int i) const {
    const auto limb = static_cast<std::size_t>(i / 32);
    return limb < limbs_.size() && ((limbs_[limb] >> (i % 32)) & 1) != 0;
  }
  constexpr void mulAdd(std::uint32_t f, std::uint32_t add) {
    std::uint64_t carry = add;
    for (auto& limb : limbs_) {
      const std::uint64_t p = std::uint64_t{limb} * f + carry;
      limb = static_cast<std::uint32_t>(p);
      carry = p >> 32;
    }
    if (carry != 0)
      limbs_.push_back(static_cast<std::uint32_t>(carry));
  }
  constexpr void shiftLeft(int n) {
    if (limbs_.empty() || n == 0)
      return;
    const auto words = static_cast<std::size_t>(n / 32);
    const int rest = n % 32;
    limbs_.insert(limbs_.begin(), words, 0);
    if (rest != 0) {
      std::uint32_t carry = 0;
      for (std::size_t i = words; i < limbs_.size(); ++i) {
        const std::uint32_t next = limbs_[i] >> (32 - rest);
        limbs_[i] = (limbs_[i] << rest) | carry;
        carry = next;
      }
      if (carry != 0)
        limbs_.push_back(carry);
    }
  }
  constexpr void shiftRightOne() {
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint32_t high = i + 1 < limbs_.size() ? limbs_[i + 1] << 31 : 0;
      limbs_[i] = (limbs_[i] >> 1) | high;
    }
    trim();
  }
  constexpr bool lessThan(const Big& o) const {
    if (limbs_.size() != o.limbs_.size())
      return limbs_.size() < o.limbs_.size();
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      if (limbs_[i] != o.limbs_[i])
        return limbs_[i] < o.limbs_[i];
    }
    return false;
  }
  // this -= o, for o <= this.
  constexpr void subtract(const Big& o) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t d = std::int64_t{limbs_[i]} - borrow - (i < o.limbs_.size() ? o.limbs_[i] : 0);
      borrow = d < 0 ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(d + (borrow << 32));
    }
    trim();
  }
  // The top 128 bits (the value shifted right so that its highest bit lands at bit 127), with
  // every bit below them as a sticky bit.
  constexpr u128 top128() const {
    const int length = bitLength();
    u128 v = 0;
    for (int i = 0; i < 128; ++i) {
      const int from = length - 1 - i;
      v = (v << 1) | (from >= 0 && bit(from) ? 1 : 0);
    }
    bool sticky = false;
    for (int i = 0; i < length - 128 && !sticky; ++i)
      sticky = bit(i);
    return v | (sticky ? 1 : 0);
  }

 private:
  constexpr void trim() {
    while (!limbs_.empty() && limbs_.back() == 0)
      limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

constexpr std::uint32_t pow10(int k) {
  std::uint32_t p = 1;
  for (; k > 0; --k)
    p *= 10;
  return p;
}
constexpr std::uint32_t pow5(int k) {
  std::uint32_t p = 1;
  for (; k > 0; --k)
    p *= 5;
  return p;
}

// The nearest extended value (ties to even) to a decimal number: an optional sign, digits with at
// most one point among them (at least one digit), and an optional exponent of e or E, an optional
// sign and digits. `used` is the count of characters taken; 0 when the text does not start with
// such a number. Overflow gives an infinity and the overflow flag, as the x87's rounding would.
constexpr Bits parseDecimal(std::string_view text, std::size_t& used, unsigned& flags) {
  std::size_t i = 0;
  used = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  Big digits;
  long long exponent10 = 0;
  bool anyDigit = false;
  bool point = false;
  int significantDigits = 0;
  bool droppedNonzero = false;  // digits beyond what can matter, only their being nonzero counts
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9')
      break;
    anyDigit = true;
    if (significantDigits == 0 && c == '0') {
      if (point)
        --exponent10;
      continue;
    }
    // 800 significant digits decide every rounding of this format; beyond them a nonzero digit
    // only breaks a tie, which a sticky digit does as well.
    if (significantDigits < 800) {
      digits.mulAdd(10, static_cast<std::uint32_t>(c - '0'));
      ++significantDigits;
      if (point)
        --exponent10;
    } else {
      droppedNonzero = droppedNonzero || c != '0';
      if (!point)
        ++exponent10;
    }
  }
  if (!anyDigit)
    return zero(false);
  if (droppedNonzero) {  // one more digit, a 1, stands for the rest
    digits.mulAdd(10, 1);
    --exponent10;
  }
  used = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool expNegative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      expNegative = text[j] == '-';
      ++j;
    }
    if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      long long e = 0;
      for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j)
        e = e < 100000000 ? e * 10 + (text[j] - '0') : e;
      exponent10 += expNegative ? -e : e;
      used = j;
    }
  }
  if (digits.isZero())
    return zero(negative);
  const long long magnitude = exponent10 + significantDigits;
  if (magnitude > 5000) {
    flags |= realflag::overflow | realflag::inexact;
    return infinity(negative);
  }
  if (magnitude < -5000) {
    flags |= realflag::underflow | realflag::inexact;
    return zero(negative);
  }
  if (exponent10 >= 0) {
    for (long long k = exponent10; k > 0; k -= 9)  // 10^9 fits a limb
      digits.mulAdd(k >= 9 ? 1000000000u : pow10(static_cast<int>(k)), 0);
    const int length = digits.bitLength();
    return roundPack(negative, length + bias - 1, digits.top128(), flags);
  }
  // digits / 10^n = digits 2^(s - n) / (5^n 2^s): a quotient of at least 130 bits, then the top
  // 128 of it with the remainder as a sticky bit.
  const int n = static_cast<int>(-exponent10);
  Big divisor(1);
  for (int k = n; k > 0; k -= 13)  // 5^13 fits a limb
    divisor.mulAdd(k >= 13 ? 1220703125u : pow5(k), 0);
  int s = divisor.bitLength() - digits.bitLength() + 130;
  if (s < 0)
    s = 0;
  Big rem = digits;
  rem.shiftLeft(s);
  const int steps = rem.bitLength() - divisor.bitLength();
  Big shifted = divisor;
  shifted.shiftLeft(steps);
  u128 q = 0;
  int qLength = 0;
  bool qSticky = false;
  for (int k = steps; k >= 0; --k) {
    const bool one = !rem.lessThan(shifted);
    if (one)
      rem.subtract(shifted);
    if (qLength > 0 || one) {
      if (qLength < 128) {
        q = (q << 1) | (one ? 1 : 0);
      } else {
        qSticky = qSticky || one;
      }
      ++qLength;
    }
    shifted.shiftRightOne();
  }
  // The quotient's value is q 2^(qLength - 128) when it has 128 bits or more.
  if (qLength < 128)
    q <<= (128 - qLength);
  if (qSticky || !rem.isZero())
    q |= 1;
  return roundPack(negative, qLength - s - n + bias - 1, q, flags);
}

// A hexadecimal literal, 0x, up to 32 hexadecimal digits with at most one point among them, p and
// a binary exponent, rounded to nearest: for constants written by their bits.
constexpr Bits parseHexadecimal(std::string_view text, std::size_t& used, unsigned& flags) {
  std::size_t i = 2;
  u128 digits = 0;
  int count = 0;
  int exponent = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    int v = -1;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    if (v < 0 || count == 32)
      break;
    digits = (digits << 4) | static_cast<unsigned>(v);
    ++count;
    if (point)
      exponent -= 4;
  }
  used = 0;
  if (count == 0 || i >= text.size() || (text[i] != 'p' && text[i] != 'P'))
    return zero(false);
  ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  int e = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    e = e * 10 + (text[i] - '0');
  used = i;
  // digits 2^(exponent + e) = digits 2^(x - bias - 127)
  return roundPack(false, exponent + (negative ? -e : e) + bias + 127, digits, flags);
}

// A whole decimal literal's value for the compiler; anything else in it, or a value beyond the
// format, stops the compilation.
consteval Bits literal(const char* text) {
  std::size_t used = 0;
  unsigned flags = 0;
  std::size_t length = 0;
  while (text[length] != 0)
    ++length;
  const std::string_view digits(text, length);
  const Bits b = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')
                     ? parseHexadecimal(digits, used, flags)
                     : parseDecimal(digits, used, flags);
  if (used != length || (flags & realflag::overflow) != 0)
    throw "not a decimal literal in the range of the extended real";
  return b;
}

}  // namespace softreal

// Whether the three traps are armed, as the x87's control word says for the hardware: the run
// arms them at its start, and until then (and in a library's own work) a fault gives the masked
// result, an infinity or a NaN, as it does on the x87.
inline bool softRealTrapsArmed = false;

// Ends the run as the armed x87 would for these flags: invalid operation 207, division by zero
// 200, overflow 205; nothing for the others. The location is the caller's, or the one given.
[[gnu::noinline]] void softRealFault(unsigned flags);
void softRealFaultAt(unsigned flags, const void* address);

// The software extended real as a value: the arithmetic above, with the run's traps.
class SoftReal {
 public:
  constexpr SoftReal() = default;
  // Integers and binary64 values convert exactly.
  constexpr SoftReal(int v) : bits_(softreal::fromInt64(v)) {}
  constexpr SoftReal(long v) : bits_(softreal::fromInt64(v)) {}
  constexpr SoftReal(long long v) : bits_(softreal::fromInt64(v)) {}
  constexpr SoftReal(unsigned v) : bits_(softreal::fromUint64(v)) {}
  constexpr SoftReal(unsigned long v) : bits_(softreal::fromUint64(v)) {}
  constexpr SoftReal(unsigned long long v) : bits_(softreal::fromUint64(v)) {}
  constexpr SoftReal(double v) : bits_(fromDouble(v)) {}
  // The compiler's long double: exact where it is this format (x86), rounded to nearest where it
  // is wider (binary128), so that the two kinds of Real meet in tests and at the C library.
  SoftReal(long double v);

  static constexpr SoftReal fromBits(SoftRealBits bits) {
    SoftReal r;
    r.bits_ = bits;
    return r;
  }
  constexpr SoftRealBits bits() const { return bits_; }

  // Toward zero, as a cast does.
  [[gnu::always_inline]] explicit constexpr operator int() const {
    return static_cast<int>(toInteger(32));
  }
  [[gnu::always_inline]] explicit constexpr operator long() const {
    return static_cast<long>(toInteger(64));
  }
  [[gnu::always_inline]] explicit constexpr operator long long() const { return toInteger(64); }
  [[gnu::always_inline]] explicit constexpr operator short() const {
    return static_cast<short>(toInteger(16));
  }
  explicit operator long double() const;
  [[gnu::always_inline]] explicit constexpr operator double() const {
    unsigned flags = 0;
    const double d = softreal::toDouble(bits_, flags);
    check(flags);
    return d;
  }

  [[gnu::always_inline]] friend constexpr SoftReal operator+(SoftReal a, SoftReal b) {
    return a.apply(softreal::add, b);
  }
  [[gnu::always_inline]] friend constexpr SoftReal operator-(SoftReal a, SoftReal b) {
    return a.apply(softreal::sub, b);
  }
  [[gnu::always_inline]] friend constexpr SoftReal operator*(SoftReal a, SoftReal b) {
    return a.apply(softreal::mul, b);
  }
  [[gnu::always_inline]] friend constexpr SoftReal operator/(SoftReal a, SoftReal b) {
    return a.apply(softreal::div, b);
  }
  [[gnu::always_inline]] friend constexpr SoftReal operator-(SoftReal a) {
    return fromBits(softreal::negate(a.bits_));
  }
  [[gnu::always_inline]] friend constexpr SoftReal operator+(SoftReal a) { return a; }
  [[gnu::always_inline]] constexpr SoftReal& operator+=(SoftReal b) { return *this = *this + b; }
  [[gnu::always_inline]] constexpr SoftReal& operator-=(SoftReal b) { return *this = *this - b; }
  [[gnu::always_inline]] constexpr SoftReal& operator*=(SoftReal b) { return *this = *this * b; }
  [[gnu::always_inline]] constexpr SoftReal& operator/=(SoftReal b) { return *this = *this / b; }

  // The relations: < <= > >= are ordered (a NaN is an invalid operation), == and != are not.
  [[gnu::always_inline]] friend constexpr bool operator<(SoftReal a, SoftReal b) {
    return a.order(b, true) == Order::less;
  }
  [[gnu::always_inline]] friend constexpr bool operator>(SoftReal a, SoftReal b) {
    return a.order(b, true) == Order::greater;
  }
  [[gnu::always_inline]] friend constexpr bool operator<=(SoftReal a, SoftReal b) {
    const Order o = a.order(b, true);
    return o == Order::less || o == Order::equal;
  }
  [[gnu::always_inline]] friend constexpr bool operator>=(SoftReal a, SoftReal b) {
    const Order o = a.order(b, true);
    return o == Order::greater || o == Order::equal;
  }
  [[gnu::always_inline]] friend constexpr bool operator==(SoftReal a, SoftReal b) {
    return a.order(b, false) == Order::equal;
  }
  [[gnu::always_inline]] friend constexpr bool operator!=(SoftReal a, SoftReal b) {
    return !(a == b);
  }

 private:
  using Order = softreal::Order;
  static constexpr SoftRealBits fromDouble(double v) {
    unsigned flags = 0;
    const SoftRealBits b = softreal::fromDouble(v, flags);
    check(flags);
    return b;
  }
  [[gnu::always_inline]] static constexpr void check(unsigned flags) {
    if ((flags & realflag::trapping) != 0 && !std::is_constant_evaluated() && softRealTrapsArmed)
      softRealFault(flags);
  }
  [[gnu::always_inline]] constexpr SoftReal apply(SoftRealBits (*op)(SoftRealBits, SoftRealBits,
                                                                     unsigned&),
                                                  SoftReal b) const {
    unsigned flags = 0;
    const SoftReal r = fromBits(op(bits_, b.bits_, flags));
    check(flags);
    return r;
  }
  [[gnu::always_inline]] constexpr Order order(SoftReal b, bool signalling) const {
    unsigned flags = 0;
    const Order o = softreal::compare(bits_, b.bits_, signalling, flags);
    check(flags);
    return o;
  }
  [[gnu::always_inline]] constexpr std::int64_t toInteger(int width) const {
    unsigned flags = 0;
    const std::int64_t v = softreal::toInteger(bits_, width, false, flags);
    check(flags);
    return v;
  }

  SoftRealBits bits_{};
};

// The nearest extended value to a decimal literal, worked out by the compiler: 0.1_soft.
consteval SoftReal operator""_soft(const char* text) {
  return SoftReal::fromBits(softreal::literal(text));
}

// The format's limits, as the compiler gives them for the x87's long double.
template <>
class std::numeric_limits<SoftReal> {
 public:
  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = true;
  static constexpr bool is_integer = false;
  static constexpr bool is_exact = false;
  static constexpr bool has_infinity = true;
  static constexpr bool has_quiet_NaN = true;
  static constexpr bool has_signaling_NaN = true;
  static constexpr bool is_iec559 = true;
  static constexpr int radix = 2;
  static constexpr int digits = 64;
  static constexpr int digits10 = 18;
  static constexpr int max_digits10 = 21;
  static constexpr int min_exponent = -16381;
  static constexpr int max_exponent = 16384;
  static constexpr std::float_round_style round_style = std::round_to_nearest;
  static constexpr SoftReal min() noexcept { return SoftReal::fromBits({1ULL << 63, 1}); }
  static constexpr SoftReal max() noexcept { return SoftReal::fromBits({~0ULL, 0x7ffe}); }
  static constexpr SoftReal lowest() noexcept { return SoftReal::fromBits({~0ULL, 0xfffe}); }
  static constexpr SoftReal epsilon() noexcept { return SoftReal::fromBits({1ULL << 63, 0x3fc0}); }
  static constexpr SoftReal denorm_min() noexcept { return SoftReal::fromBits({1, 0}); }
  static constexpr SoftReal infinity() noexcept { return SoftReal::fromBits({1ULL << 63, 0x7fff}); }
  static constexpr SoftReal quiet_NaN() noexcept {
    return SoftReal::fromBits({0xc000000000000000, 0x7fff});
  }
  static constexpr SoftReal signaling_NaN() noexcept {
    return SoftReal::fromBits({0xa000000000000000, 0x7fff});
  }
};
