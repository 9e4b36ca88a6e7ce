// The six-byte real.
#include "platform/numbers/real48.h"

#include <bit>

#include "platform/numbers/fault.h"

namespace {

constexpr int exponentBias = 129;
constexpr std::uint64_t fractionMask = (std::uint64_t{1} << 39) - 1;

}  // namespace

Real48::Real48(Real x) {
  // Taken apart by its bits: the same on either kind of Real, and nothing raised on the way.
  const RealBits bits = realBits(x);
  const softreal::Kind kind = softreal::kindOf(bits);
  if (kind == softreal::Kind::quietNaN || kind == softreal::Kind::signallingNaN ||
      kind == softreal::Kind::unsupported)
    realFault(207);
  if (kind == softreal::Kind::infinity)
    realFault(205);
  if (kind == softreal::Kind::zero)
    return;

  const bool negative = softreal::signOf(bits);
  // |x| = m 2^exponent with m in [0.5, 1): the 64 significand bits of x, moved up to the top.
  std::uint64_t significand = bits.significand;
  int exponent = softreal::effectiveExponent(bits) - softreal::bias + 1;
  const int shift = std::countl_zero(significand);
  significand <<= shift;
  exponent -= shift;

  // Keep the top 40 bits; the first dropped bit rounds the magnitude up (half away from zero).
  std::uint64_t kept = (significand >> 24) + ((significand >> 23) & 1);
  if (kept == std::uint64_t{1} << 40) {
    kept >>= 1;
    ++exponent;
  }

  const int biased = exponent - 1 + exponentBias;
  if (biased > 255)
    realFault(205);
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
  // 1.f 2^(exponent - 129): the integer bit, the 39 fraction bits below it, exact in the format.
  const std::uint64_t significand = (std::uint64_t{1} << 63) | ((field & fractionMask) << 24);
  const int exponent = bytes_[0] - exponentBias + softreal::bias;
  const bool negative = (field >> 39) != 0;
  return realFromBits(
      {significand, static_cast<std::uint16_t>(exponent | (negative ? 0x8000 : 0))});
}
