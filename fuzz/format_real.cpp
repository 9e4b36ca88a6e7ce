// The report's number format against a reference of its own.
//
// The reference writes the exact decimal value of the 80-bit input out in full, as a digit string
// made with 32-bit limbs, and then does each rounding on that string the way a person would on
// paper: to 18 significant digits to the nearest (a tie, the digits after the 18th being exactly
// 5000..., goes up, away from zero, as the format documents), then to `decimals` places half away
// from zero, then the sign, the width and the cut to maxLength. It shares no code with the format.
//
// Inputs: any significand and exponent below 10^36 (in magnitude), decimal values near their
// rounding ties (k / 10^j), and widths, decimals and lengths in the ranges the system could meet
// and somewhat beyond (width -3..30, decimals 0..20, maxLength 0..40). A value whose 18-digit form
// reaches 10^36 is written in the exponent form and is left out.
//
// The x87 traps stay masked: the format does no arithmetic that could trap, and an armed trap
// would end the process through the run's own exit, which libFuzzer reports without its reason.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scenario/format.h"

namespace {

// An unsigned integer, least significant 32-bit limb first.
struct Big {
  std::vector<std::uint32_t> limbs;

  void mul(std::uint32_t f) {
    std::uint64_t carry = 0;
    for (auto& l : limbs) {
      const std::uint64_t p = std::uint64_t{l} * f + carry;
      l = static_cast<std::uint32_t>(p);
      carry = p >> 32;
    }
    if (carry != 0)
      limbs.push_back(static_cast<std::uint32_t>(carry));
  }

  // Divides by d and gives the remainder.
  std::uint32_t divmod(std::uint32_t d) {
    std::uint64_t rem = 0;
    for (std::size_t i = limbs.size(); i-- > 0;) {
      const std::uint64_t cur = (rem << 32) | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(cur / d);
      rem = cur % d;
    }
    while (!limbs.empty() && limbs.back() == 0)
      limbs.pop_back();
    return static_cast<std::uint32_t>(rem);
  }

  std::string decimal() const {
    if (limbs.empty())
      return "0";
    Big n = *this;
    std::string s;
    while (!n.limbs.empty()) {
      std::uint32_t chunk = n.divmod(1000000000u);
      for (int i = 0; i < 9; ++i) {
        s.push_back(static_cast<char>('0' + chunk % 10));
        chunk /= 10;
      }
    }
    while (s.size() > 1 && s.back() == '0')
      s.pop_back();
    return {s.rbegin(), s.rend()};
  }
};

// A decimal number as digits and the count of them after the point.
struct Digits {
  std::string digits;  // no leading zeros, "0" for zero
  int fraction = 0;    // the number is digits * 10^-fraction
};

// Adds one to a digit string; may make it one digit longer.
void increment(std::string& s) {
  for (std::size_t i = s.size(); i-- > 0;) {
    if (s[i] != '9') {
      ++s[i];
      return;
    }
    s[i] = '0';
  }
  s.insert(s.begin(), '1');
}

void stripLeadingZeros(std::string& s) {
  const std::size_t first = s.find_first_not_of('0');
  s = first == std::string::npos ? "0" : s.substr(first);
}

// |x| = m 2^e exactly, written out in decimal.
Digits exactDecimal(Real mag) {
  int e = 0;
  const Real frac = std::frexp(mag, &e);  // mag = frac 2^e, frac in [0.5, 1)
  const auto m = static_cast<std::uint64_t>(std::ldexp(frac, 64));
  e -= 64;  // mag = m 2^e
  Big n;
  n.limbs = {static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(m >> 32)};
  while (!n.limbs.empty() && n.limbs.back() == 0)
    n.limbs.pop_back();
  Digits d;
  if (e >= 0) {
    for (int i = 0; i < e; ++i)
      n.mul(2);
  } else {
    // m / 2^k = m 5^k / 10^k
    for (int i = 0; i < -e; ++i)
      n.mul(5);
    d.fraction = -e;
  }
  d.digits = n.decimal();
  return d;
}

// Rounds to the nearest number of 18 significant digits, a tie going up.
void roundSignificant(Digits& d) {
  if (d.digits.size() <= 18)
    return;
  const std::size_t dropped = d.digits.size() - 18;
  const bool up = d.digits[18] >= '5';
  std::string head = d.digits.substr(0, 18);
  if (up)
    increment(head);
  d.digits = head + std::string(dropped, '0');
}

// Rounds to `places` places after the point, half away from zero.
void roundPlaces(Digits& d, int places) {
  if (d.fraction <= places) {
    d.digits += std::string(places - d.fraction, '0');
    d.fraction = places;
    stripLeadingZeros(d.digits);
    return;
  }
  // Enough leading zeros that the digit after the last kept place exists.
  const int cut = d.fraction - places;
  if (static_cast<int>(d.digits.size()) < cut + 1)
    d.digits.insert(0, cut + 1 - d.digits.size(), '0');
  const bool up = d.digits[d.digits.size() - cut] >= '5';
  std::string head = d.digits.substr(0, d.digits.size() - cut);
  if (up)
    increment(head);
  stripLeadingZeros(head);
  d.digits = head;
  d.fraction = places;
}

// Below this magnitude every value has rounded to 0 at 20 places or fewer, whatever its digits:
// 2^-80 < 10^-24. The exact digits of such tiny values would cost thousands of limbs.
const Real negligible = std::ldexp(1.0L, -80);

// The text formatReal must give, or nothing when the value takes the exponent form.
bool reference(Real x, int width, int decimals, int maxLength, std::string& out) {
  const bool negative = x < 0;
  Digits d;
  const Real mag = std::fabs(x);
  if (mag < negligible) {
    d.digits = "0";
  } else {
    d = exactDecimal(mag);
    roundSignificant(d);
    if (static_cast<int>(d.digits.size()) - d.fraction > 36)
      return false;  // 10^36 or more
  }
  roundPlaces(d, decimals);

  std::string s = d.digits;
  if (static_cast<int>(s.size()) < decimals + 1)
    s.insert(0, decimals + 1 - s.size(), '0');
  std::string text = negative ? "-" : "";
  text += s.substr(0, s.size() - decimals);
  if (decimals > 0)
    text += "." + s.substr(s.size() - decimals);

  const int field = std::min(std::max(width, 0), maxLength);
  if (static_cast<int>(text.size()) < field)
    text.insert(0, field - text.size(), ' ');
  if (static_cast<int>(text.size()) > maxLength)
    text.resize(std::max(maxLength, 0));
  out = text;
  return true;
}

Real pow10(int k) {
  Real p = 1;
  for (int i = 0; i < k; ++i)
    p *= 10;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int width = in.ConsumeIntegralInRange<int>(-3, 30);
  const int decimals = in.ConsumeIntegralInRange<int>(0, 20);
  const int maxLength = in.ConsumeIntegralInRange<int>(0, 40);
  Real x = 0;
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: {  // any significand, exponents from far below 1 to 10^36
      const auto m = in.ConsumeIntegral<std::int64_t>();
      x = std::ldexp(static_cast<Real>(m), in.ConsumeIntegralInRange<int>(-160, 56));
      break;
    }
    case 1: {  // k / 10^j and its neighbours: the values near decimal ties (0.125, 2.675, 9.995)
      const auto k = in.ConsumeIntegral<std::int64_t>();
      x = static_cast<Real>(k) / pow10(in.ConsumeIntegralInRange<int>(0, 24));
      const int steps = in.ConsumeIntegralInRange<int>(-2, 2);
      for (int i = 0; i < std::abs(steps); ++i)
        x = std::nextafter(x, steps > 0 ? HUGE_VALL : -HUGE_VALL);
      break;
    }
    default: {  // integers of 18 to 20 digits: ties at the 18th digit, carries into a new place
      const auto k = in.ConsumeIntegral<std::uint64_t>();
      x = static_cast<Real>(k) * pow10(in.ConsumeIntegralInRange<int>(0, 16));
      if (in.ConsumeBool())
        x = -x;
      break;
    }
  }
  std::string expected;
  if (!reference(x, width, decimals, maxLength, expected))
    return 0;
  const std::string actual = formatReal(x, width, decimals, maxLength);
  if (actual != expected) {
    std::fprintf(stderr, "formatReal(%La, %d, %d, %d): \"%s\", expected \"%s\"\n", x, width,
                 decimals, maxLength, actual.c_str(), expected.c_str());
    std::abort();
  }
  return 0;
}
