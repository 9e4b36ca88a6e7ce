// The extended real every computation of the system is made in.
#pragma once

#include <limits>

// 80-bit x87 extended: 64-bit significand, rounding to nearest. Every result's last bit depends on
// it, so a platform whose long double is anything else must not build.
using Real = long double;
static_assert(std::numeric_limits<Real>::digits == 64,
              "Real must be the x87 80-bit extended format");
