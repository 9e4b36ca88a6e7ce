// An extended real's bits as the number tests print them in a failure: "ssss:mmmmmmmmmmmmmmmm".
#pragma once

#include <cinttypes>
#include <cstdio>
#include <string>

#include "platform/numbers/soft_real.h"

inline std::string show(softreal::Bits b) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%016" PRIx64, b.signExponent, b.significand);
  return text;
}
