// The report's number format. The digits come from the exact binary value of the 80-bit input,
// computed here with a small big-number routine: printf rounds ties to even, depends on the locale
// and cannot be told to stop at 18 digits first.
#include "scenario/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// No text of the system is longer than this.
constexpr int textCapacity = 255;
// The fixed-point form stops here; from this magnitude on the number is written with an exponent.
constexpr int exponentFormFrom = 36;

constexpr u64 pow10Table[20] = {1ULL,
                                10ULL,
                                100ULL,
                                1000ULL,
                                10000ULL,
                                100000ULL,
                                1000000ULL,
                                10000000ULL,
                                100000000ULL,
                                1000000000ULL,
                                10000000000ULL,
                                100000000000ULL,
                                1000000000000ULL,
                                10000000000000ULL,
                                100000000000000ULL,
                                1000000000000000ULL,
                                10000000000000000ULL,
                                100000000000000000ULL,
                                1000000000000000000ULL,
                                10000000000000000000ULL};

// An unsigned integer of any size, least significant 64-bit limb first, no leading zero limbs.
class BigUint {
 public:
  explicit BigUint(u64 v) {
    if (v != 0)
      limbs_.push_back(v);
  }

  void mulSmall(u64 f) {
    u64 carry = 0;
    for (u64& limb : limbs_) {
      u128 p = static_cast<u128>(limb) * f + carry;
      limb = static_cast<u64>(p);
      carry = static_cast<u64>(p >> 64);
    }
    if (carry != 0)
      limbs_.push_back(carry);
  }

  // Floor division by a nonzero single limb.
  void divSmall(u64 d) {
    u64 rem = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      // rem < d, so the quotient fits in one limb: one divq, not a call into the 128-bit division
      // of the compiler's run-time library, which made the largest values ten times slower.
#if defined(__x86_64__)
      u64 quotient;
      asm("divq %[d]" : "=a"(quotient), "=d"(rem) : "a"(limbs_[i]), "d"(rem), [d] "rm"(d));
      limbs_[i] = quotient;
#else
      const u128 n = (static_cast<u128>(rem) << 64) | limbs_[i];
      limbs_[i] = static_cast<u64>(n / d);
      rem = static_cast<u64>(n % d);
#endif
    }
    trim();
  }

  void shiftLeft(u64 bits) {
    if (limbs_.empty() || bits == 0)
      return;
    const std::size_t words = bits / 64;
    const unsigned rest = bits % 64;
    limbs_.insert(limbs_.begin(), words, 0);
    if (rest != 0) {
      u64 carry = 0;
      for (std::size_t i = words; i < limbs_.size(); ++i) {
        const u64 next = limbs_[i] >> (64 - rest);
        limbs_[i] = (limbs_[i] << rest) | carry;
        carry = next;
      }
      if (carry != 0)
        limbs_.push_back(carry);
    }
  }

  // Floor division by 2^bits.
  void shiftRight(u64 bits) {
    const std::size_t words = bits / 64;
    if (words >= limbs_.size()) {
      limbs_.clear();
      return;
    }
    limbs_.erase(limbs_.begin(), limbs_.begin() + static_cast<std::ptrdiff_t>(words));
    const unsigned rest = bits % 64;
    if (rest != 0) {
      for (std::size_t i = 0; i < limbs_.size(); ++i) {
        const u64 high = i + 1 < limbs_.size() ? limbs_[i + 1] << (64 - rest) : 0;
        limbs_[i] = (limbs_[i] >> rest) | high;
      }
    }
    trim();
  }

  // The value, for a number known to be below 2^128.
  u128 low128() const {
    u128 v = 0;
    if (!limbs_.empty())
      v = limbs_[0];
    if (limbs_.size() > 1)
      v |= static_cast<u128>(limbs_[1]) << 64;
    return v;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0)
      limbs_.pop_back();
  }

  std::vector<u64> limbs_;
};

void mulPow5(BigUint& n, u64 k) {
  // 5^27 is the largest power of five in one limb.
  constexpr u64 pow5_27 = 7450580596923828125ULL;
  for (; k >= 27; k -= 27)
    n.mulSmall(pow5_27);
  u64 f = 1;
  for (; k > 0; --k)
    f *= 5;
  n.mulSmall(f);
}

void divPow10(BigUint& n, u64 k) {
  for (; k >= 19; k -= 19)
    n.divSmall(pow10Table[19]);
  n.divSmall(pow10Table[k]);
}

constexpr std::array<u128, 39> wideTens = [] {
  std::array<u128, 39> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k)
    p[k] = p[k - 1] * 10;
  return p;
}();

int digitCount(u128 v) {
  if (v < 10)
    return 1;
  // From the bit length b: 1233 / 4096 is just below log10(2), t is floor(log10(v)) or one more.
  const int high = static_cast<int>(v >> 64 != 0 ? 128 - std::countl_zero(static_cast<u64>(v >> 64))
                                                 : 64 - std::countl_zero(static_cast<u64>(v)));
  const int t = (high * 1233) >> 12;
  return t - (v < wideTens[static_cast<std::size_t>(t)] ? 1 : 0) + 1;
}

u128 pow10Wide(int k) {
  u128 p = 1;
  for (int i = 0; i < k; ++i)
    p *= 10;
  return p;
}

// floor(m 2^e2 / 10^s) in big integers, for a quotient below 2^128.
u128 exactQuotient(u64 m, std::int64_t e2, std::int64_t s) {
  BigUint n(m);
  if (s >= 0) {
    if (e2 >= 0) {
      n.shiftLeft(static_cast<u64>(e2));
    } else {
      n.shiftRight(static_cast<u64>(-e2));
    }
    divPow10(n, static_cast<u64>(s));
  } else {
    // 10^-s = 5^-s * 2^-s: multiply by the fives, then shift by what is left of the twos.
    mulPow5(n, static_cast<u64>(-s));
    const std::int64_t shift = e2 - s;
    if (shift >= 0) {
      n.shiftLeft(static_cast<u64>(shift));
    } else {
      n.shiftRight(static_cast<u64>(-shift));
    }
  }
  return n.low128();
}

// A decimal number: coefficient * 10^exponent.
struct Decimal {
  u64 coefficient = 0;
  std::int64_t exponent = 0;
};

// |m * 2^e2| rounded to 18 significant digits. The 19th digit of the exact value decides, 5 or more
// going up: a tie at the 18th digit (the exact value ending in a single 5 after 18 digits, as the
// integer 1000000000000000005 does) therefore goes away from zero, like every other rounding of
// this format.
Decimal roundTo18(u64 m, std::int64_t e2) {
  Decimal r;
  if (m == 0)
    return r;
  int bits = 64;
  while ((m >> (bits - 1)) == 0)
    --bits;
  // floor(log2) of the value; 1233 / 4096 is just below log10(2), and the slack of 21 digits keeps
  // the quotient between 10^20 and 10^23 for every exponent of the format.
  const std::int64_t log2v = bits - 1 + e2;
  const std::int64_t s = ((log2v * 1233) >> 12) - 21;
  // q = floor(m * 2^e2 / 10^s), exactly: in one 128-bit word where 10^-s is a power of five of
  // one limb (the values a report shows), in big integers otherwise.
  u128 q = 0;
  if (s < 0 && s >= -27) {
    u64 five = 1;
    for (std::int64_t k = -s; k > 0; --k)
      five *= 5;
    const u128 n = static_cast<u128>(m) * five;
    const std::int64_t shift = e2 - s;
    q = shift >= 0 ? n << shift : (-shift >= 128 ? 0 : n >> -shift);
  } else {
    q = exactQuotient(m, e2, s);
  }
  std::int64_t exponent = s;
  // Keep the first 19 digits (a truncation of a truncation is still the exact one).
  const int drop = digitCount(q) - 19;
  if (drop > 0) {
    q /= pow10Wide(drop);
    exponent += drop;
  }
  u64 c = static_cast<u64>(q / 10);
  const unsigned next = static_cast<unsigned>(q % 10);
  exponent += 1;
  if (next >= 5) {
    ++c;
    if (c == pow10Table[18]) {
      c = pow10Table[17];
      exponent += 1;
    }
  }
  r.coefficient = c;
  r.exponent = exponent;
  return r;
}

// The decimal rounded half away from zero to `places` places after the point.
Decimal roundToPlaces(Decimal d, std::int64_t places) {
  const std::int64_t dropped = -places - d.exponent;
  if (d.coefficient == 0 || dropped <= 0)
    return d;
  Decimal r;
  r.exponent = -places;
  if (dropped > 19)
    return r;  // the first significant digit lies two or more places beyond
  const u64 head = dropped == 19 ? 0 : d.coefficient / pow10Table[dropped];
  const u64 next = (d.coefficient / pow10Table[dropped - 1]) % 10;
  r.coefficient = head + (next >= 5 ? 1 : 0);
  return r;
}

// The decimal digits of d at each place 10^p, worked out once.
class Digits {
 public:
  explicit Digits(const Decimal& d) : exponent_(d.exponent) {
    std::memset(digits_, '0', sizeof digits_);
    u64 c = d.coefficient;
    for (std::size_t i = 0; c != 0; i += 2) {
      const auto pair = static_cast<unsigned>(c % 100);
      c /= 100;
      digits_[i] = static_cast<char>('0' + pair % 10);
      digits_[i + 1] = static_cast<char>('0' + pair / 10);
    }
  }
  char at(std::int64_t p) const {
    const std::int64_t i = p - exponent_;
    return i < 0 || i > 19 ? '0' : digits_[i];
  }

 private:
  std::int64_t exponent_;
  char digits_[20];
};

// Place of the first significant digit; -1 for 0, so the integer part is written as "0".
std::int64_t topPlace(const Decimal& d) {
  if (d.coefficient == 0)
    return -1;
  return d.exponent + digitCount(d.coefficient) - 1;
}

// Collects the characters of a text that may be longer than will be kept: nothing past the limit
// is ever produced, whatever the number of decimals asks for.
class Limited {
 public:
  explicit Limited(std::size_t limit) : limit_(limit) {}
  bool full() const { return size_ >= limit_; }
  void put(char c) {
    if (!full())
      text_[size_++] = c;
  }
  void put(const char* s) {
    for (; *s != 0; ++s)
      put(*s);
  }
  // The text with `pad` blanks in front.
  std::string take(std::size_t pad) const {
    std::string text(pad, ' ');
    text.append(text_, size_);
    return text;
  }

 private:
  std::size_t limit_;
  std::size_t size_ = 0;
  char text_[textCapacity];
};

// Sign, the places from `top` down to 0, then a point and `places` decimals.
void putFixed(Limited& out, bool negative, const Decimal& d, std::int64_t top,
              std::int64_t places) {
  const Digits digits(d);
  if (negative)
    out.put('-');
  for (std::int64_t p = std::max<std::int64_t>(top, 0); p >= 0 && !out.full(); --p)
    out.put(digits.at(p));
  if (places > 0) {
    out.put('.');
    for (std::int64_t p = -1; p >= -places && !out.full(); --p)
      out.put(digits.at(p));
  }
}

std::int64_t fixedLength(bool negative, std::int64_t top, std::int64_t places) {
  return (negative ? 1 : 0) + std::max<std::int64_t>(top, 0) + 1 + (places > 0 ? places + 1 : 0);
}

}  // namespace

// Magnitudes of 10^36 and more (after the rounding to 18 digits) are written as one digit, a point,
// `decimals` digits of the mantissa, "E+" and the decimal exponent, for example "1.23E+40"; the
// mantissa rounds half away from zero like the fixed-point form. Where that text would be longer
// than maxLength, the mantissa keeps fewer decimals, so that the exponent is never cut
// ("-1.2E+4932" in ten characters); it is then padded and cut like any other. NaN and infinity,
// which the armed traps never let reach this, come out as "NAN" and "INF" or "-INF". A negative
// zero is not negative and shows no sign; negative width and decimals count as 0, and no result is
// longer than 255 characters.
std::string formatReal(Real x, int width, int decimals, int maxLength) {
  const std::int64_t places = std::max(decimals, 0);
  const std::size_t limit = static_cast<std::size_t>(std::clamp(maxLength, 0, textCapacity));
  const std::int64_t fieldWidth = std::min<std::int64_t>(std::max(width, 0), limit);

  // Taken apart by its bits alone: no arithmetic touches a NaN here.
  const RealBits bits = realBits(x);
  const u64 mantissa = bits.significand;
  const std::uint16_t signExponent = bits.signExponent;
  const unsigned biased = signExponent & 0x7fffu;
  const bool negative = (signExponent & 0x8000u) != 0 && mantissa != 0;

  Limited body(limit);
  std::int64_t length = 0;
  if (biased == 0x7fff) {
    const bool infinite = mantissa == (1ULL << 63);
    body.put(infinite ? (negative ? "-INF" : "INF") : "NAN");
    length = infinite && negative ? 4 : 3;
  } else {
    // Denormals share the exponent of the smallest normal exponent.
    const std::int64_t e2 = static_cast<std::int64_t>(biased == 0 ? 1 : biased) - 16383 - 63;
    const Decimal d18 = roundTo18(mantissa, e2);
    if (topPlace(d18) >= exponentFormFrom) {
      // A text cut at maxLength would lose the exponent's last digits and read as a number many
      // times smaller: the mantissa gives up decimals instead, down to none.
      for (std::int64_t kept = places;; --kept) {
        std::int64_t exponent = topPlace(d18);
        // The mantissa as a number with one digit before the point.
        Decimal mant{d18.coefficient, d18.exponent - exponent};
        mant = roundToPlaces(mant, kept);
        if (topPlace(mant) > 0) {
          mant.exponent -= 1;
          exponent += 1;
        }
        const std::string suffix = "E+" + std::to_string(exponent);
        length = fixedLength(negative, 0, kept) + static_cast<std::int64_t>(suffix.size());
        if (kept > 0 && length > static_cast<std::int64_t>(limit))
          continue;
        putFixed(body, negative, mant, 0, kept);
        body.put(suffix.c_str());
        break;
      }
    } else {
      const Decimal rounded = roundToPlaces(d18, places);
      const std::int64_t top = topPlace(rounded);
      putFixed(body, negative, rounded, top, places);
      length = fixedLength(negative, top, places);
    }
  }
  return body.take(length < fieldWidth ? static_cast<std::size_t>(fieldWidth - length) : 0);
}
