// The six-byte real.
#include "platform/real48.h"

#include <cmath>

#include "platform/runtime.h"

namespace {

constexpr int exponentBias = 129;
constexpr std::uint64_t fractionMask = (std::uint64_t{1} << 39) - 1;

}  // namespace

Real48::Real48(Real x) {
  if (std::isnan(x))
    runError(207);
  if (std::isinf(x))
    runError(205);
  if (x == 0)
    return;

  const bool negative = std::signbit(x);
  int exponent = 0;
  // |x| = m 2^exponent with m in [0.5, 1): the 64 significand bits of x, exactly.
  const Real m = std::frexp(negative ? -x : x, &exponent);
  const auto significand = static_cast<std::uint64_t>(std::ldexp(m, 64));

  // Keep the top 40 bits; the first dropped bit rounds the magnitude up (half away from zero).
  std::uint64_t kept = (significand >> 24) + ((significand >> 23) & 1);
  if (kept == std::uint64_t{1} << 40) {
    kept >>= 1;
    ++exponent;
  }

  const int biased = exponent - 1 + exponentBias;
  if (biased > 255)
    runError(205);
  if (biased < 1)
    return;  // below the smallest magnitude: 0

  const std::uint64_t field = (kept & fractionMask) | (negative ? std::uint64_t{1} << 39 : 0);
  bytes_[0] = static_cast<std::uint8_t>(biased);
  for (int i = 0; i < 5; ++i)
    bytes_[1 + i] = static_cast<std::uint8_t>(field >> (8 * i));
}

Real48 Real48::fromBytes(const Bytes& bytes) {
  Real48 r;
  r.bytes_ = bytes;
  return r;
}

Real Real48::toReal() const {
  if (bytes_[0] == 0)
    return 0;
  std::uint64_t field = 0;
  for (int i = 0; i < 5; ++i)
    field |= std::uint64_t{bytes_[1 + i]} << (8 * i);
  const std::uint64_t significand = (std::uint64_t{1} << 63) | ((field & fractionMask) << 24);
  const Real magnitude = std::ldexp(static_cast<Real>(significand), bytes_[0] - exponentBias - 63);
  return (field >> 39) != 0 ? -magnitude : magnitude;
}
