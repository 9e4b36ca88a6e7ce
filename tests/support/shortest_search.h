// The slow way that defines an extended value's shortest digits, for the tests, the fuzz target
// and the benchmark of the fast one: the C library's correctly rounded "%.<N>Lg" for N = 1, 2, ...
// until the text reads back as the same bits, a whole number below 10^21 written out in full
// where its short form has an exponent. The search the program made before it worked the digits
// out from the bits.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/numbers/decimal.h"
#include "platform/numbers/real.h"

namespace testsupport {

// Whether the decimal text reads back as exactly the value's bits.
inline bool readsBackAs(const char* text, Real x) {
  Real back = 0;
  return realFromDecimal(text, back) == DecimalRead::value && realBits(back) == realBits(x);
}

// The shortest digits of x by the search.
inline std::string bySearch(Real x) {
  const long double wide = static_cast<long double>(x);
  char text[64];
  int digits = 1;
  for (; digits < 21; ++digits) {
    std::snprintf(text, sizeof text, "%.*Lg", digits, wide);
    if (readsBackAs(text, x))
      break;
  }
  std::snprintf(text, sizeof text, "%.*Lg", digits, wide);
  char plain[64];
  std::snprintf(plain, sizeof plain, "%.*Le", digits - 1, wide);
  const int exponent = std::atoi(std::strchr(plain, 'e') + 1);
  if (exponent >= digits && exponent < 21) {
    std::snprintf(plain, sizeof plain, "%.*Lg", exponent + 1, wide);
    if (readsBackAs(plain, x))
      return plain;
  }
  return text;
}

}  // namespace testsupport
