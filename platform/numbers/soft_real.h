// The extended real in software: the 80-bit format of the x87 (64-bit significand with an explicit
// integer bit, 15-bit exponent with bias 16383, sign), computed with integer arithmetic alone so
// that every architecture gets the x87's results bit for bit, with its rounding to nearest even at
// 64 bits and the status flags it raises.
//
// The functions in namespace softreal (one operation or one family a header beside this one) are
// the arithmetic itself: each returns its result as the x87 gives it with every exception masked
// and ORs into `flags` the status bits the x87 sets. SoftReal's operators use them and end the run
// through the fault hook where the armed x87 traps: division by zero (200), overflow (205) and
// invalid operation (207).
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/numbers/add.h"
#include "platform/numbers/compare.h"
#include "platform/numbers/div.h"
#include "platform/numbers/double.h"
#include "platform/numbers/format.h"
#include "platform/numbers/integer.h"
#include "platform/numbers/literal.h"
#include "platform/numbers/mul.h"
#include "platform/numbers/sqrt.h"

// Whether the three traps are armed, as the x87's control word says for the hardware: the run
// arms them at its start, and until then (and in a library's own work) a fault gives the masked
// result, an infinity or a NaN, as it does on the x87.
inline bool softRealTrapsArmed = false;

// Ends the run as the armed x87 would for these flags: invalid operation 207, division by zero
// 200, overflow 205 (through the fault hook); nothing for the others. The location is the
// caller's, or the one given.
[[gnu::noinline]] void softRealFault(unsigned flags);
void softRealFaultAt(unsigned flags, const void* address);

// The software extended real as a value: the arithmetic, with the run's traps.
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
