// The report's fixed-point number format.
#pragma once

#include <string>

#include "platform/numbers/real.h"

// x with `decimals` places, rounded half away from zero on its 18-significant-digit decimal form,
// padded with spaces in front to `width`, cut to `maxLength` characters.
std::string formatReal(Real x, int width, int decimals, int maxLength);
