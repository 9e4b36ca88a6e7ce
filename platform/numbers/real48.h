// The six-byte real: exponent byte with bias 129 (0 is the value 0), then a 40-bit little-endian
// field of sign bit and 39 fraction bits. Widening is exact; narrowing rounds half away from zero.
#pragma once

#include <array>
#include <cstdint>

#include "platform/numbers/real.h"

class Real48 {
 public:
  using Bytes = std::array<std::uint8_t, 6>;

  Real48() = default;  // the value 0
  // Narrows x to 40 significant bits, rounding half away from zero on the first dropped bit. A
  // magnitude too small for the format gives 0; one too large ends the run with error 205.
  explicit Real48(Real x);

  // The value stored in these six bytes, as they are; no byte pattern is refused.
  static Real48 fromBytes(const Bytes& bytes);

  Real toReal() const;                           // the exact extended value
  const Bytes& bytes() const { return bytes_; }  // the six bytes as stored

  friend bool operator==(const Real48&, const Real48&) = default;

 private:
  Bytes bytes_{};
};
