// The software extended real's traps.
#include "platform/numbers/soft_real.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/numbers/fault.h"

void softRealFaultAt(unsigned flags, const void* address) {
  // The order in which the x87 reports them: an invalid operand before a zero divisor before an
  // overflowing result.
  int code = 0;
  if ((flags & realflag::invalid) != 0)
    code = 207;
  else if ((flags & realflag::divideByZero) != 0)
    code = 200;
  else if ((flags & realflag::overflow) != 0)
    code = 205;
  if (code != 0)
    realFaultAt(code, address);
}

void softRealFault(unsigned flags) {
  // The call instruction itself, so that addr2line names the line that failed.
  softRealFaultAt(flags, static_cast<const char*>(__builtin_return_address(0)) - 1);
}

#if LDBL_MANT_DIG == 64

SoftReal::SoftReal(long double v) {
  std::memcpy(&bits_.significand, &v, sizeof bits_.significand);
  std::memcpy(&bits_.signExponent, reinterpret_cast<const char*>(&v) + 8,
              sizeof bits_.signExponent);
}

SoftReal::operator long double() const {
  long double v = 0;
  std::memcpy(&v, &bits_.significand, sizeof bits_.significand);
  std::memcpy(reinterpret_cast<char*>(&v) + 8, &bits_.signExponent, sizeof bits_.signExponent);
  return v;
}

#else

SoftReal::SoftReal(long double v) {
  if (std::isnan(v)) {
    bits_ = softreal::withSign(softreal::indefinite, std::signbit(v));
    return;
  }
  if (std::isinf(v)) {
    bits_ = softreal::infinity(v < 0);
    return;
  }
  if (v == 0) {
    bits_ = softreal::zero(std::signbit(v));
    return;
  }
  // |v| = f 2^e with f in [0.5, 1): f's digits as a whole number below 2^113, exactly.
  int e = 0;
  const long double f = std::frexp(std::fabs(v), &e);
  constexpr int digits = LDBL_MANT_DIG;
  const auto whole = static_cast<unsigned __int128>(std::ldexp(f, digits));
  unsigned flags = 0;
  // |v| = whole 2^(e - digits) = whole 2^(x - bias - 127)
  bits_ = softreal::roundPack(v < 0, e - digits + softreal::bias + 127, whole, flags);
}

SoftReal::operator long double() const {
  const softreal::Kind k = softreal::kindOf(bits_);
  const bool negative = softreal::signOf(bits_);
  long double v = 0;
  if (k == softreal::Kind::infinity)
    v = HUGE_VALL;
  else if (softreal::isNaN(bits_))
    v = NAN;
  else
    v = std::ldexp(static_cast<long double>(bits_.significand),
                   softreal::effectiveExponent(bits_) - softreal::bias - 63);
  return negative ? -v : v;
}

#endif
