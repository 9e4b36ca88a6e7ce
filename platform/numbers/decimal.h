// Decimal text to the extended real and back: the one place where a number typed by the user
// becomes a Real, and where a Real becomes digits that give it back.
#pragma once

#include <string>
#include <string_view>

#include "platform/numbers/real.h"

// What reading a decimal gave.
enum class DecimalRead {
  value,       // a number, converted to the nearest extended value
  notDecimal,  // not a decimal at all: empty, other characters, trailing characters, hex
  notFinite,   // "nan", "inf" or "infinity" in any case, with or without a sign
  tooLarge,    // a decimal whose magnitude is beyond the largest extended value
};

// A decimal as C reads it: an optional sign, digits with an optional point (at least one digit on
// one side of it), an optional exponent "e" or "E" with an optional sign and digits. Nothing
// before or after it, no blanks. A magnitude too small for the format gives the nearest value,
// which may be 0 (with the sign kept). `value` is written only for DecimalRead::value.
DecimalRead realFromDecimal(std::string_view text, Real& value);

// The shortest decimal (at most 21 significant digits, which every 64-bit significand needs at
// most) that realFromDecimal reads back as x, bit for bit. x must be finite.
std::string decimalFromReal(Real x);
// The same into `out`, which has room for decimalFromRealRoom characters; returns the length.
constexpr int decimalFromRealRoom = 32;
int decimalFromReal(Real x, char* out);
