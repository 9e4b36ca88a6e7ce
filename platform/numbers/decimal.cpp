// Decimal text to the extended real and back: the exact reading of parse_decimal.h, and the
// shortest digits that read back, worked out from the exact value.
#include "platform/numbers/decimal.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != word[i])
      return false;
  }
  return true;
}

}  // namespace

DecimalRead realFromDecimal(std::string_view text, Real& value) {
  std::string_view unsigned_ = text;
  if (!unsigned_.empty() && (unsigned_[0] == '+' || unsigned_[0] == '-'))
    unsigned_.remove_prefix(1);
  if (sameWord(unsigned_, "nan") || sameWord(unsigned_, "inf") || sameWord(unsigned_, "infinity"))
    return DecimalRead::notFinite;
  // The grammar is parseDecimal's alone: the text is a decimal when it takes all of it.
  std::size_t used = 0;
  const Real read = realParse(text, used);
  if (used == 0 || used != text.size())
    return DecimalRead::notDecimal;
  // A tiny magnitude goes to a denormal or to 0: that is the nearest value.
  if (realIsInf(read))
    return DecimalRead::tooLarge;
  value = read;
  return DecimalRead::value;
}

namespace {

// -- The shortest digits
// ---------------------------------------------------------------------------- The digits are those
// of the C library's "%.*Lg" at the fewest significant digits whose text reads back as the value,
// where the reading rounds to nearest with ties to the even significand. They come from the exact
// value in one pass, digit by digit, as Steele and White's and Dragon4's free-format printing makes
// them: the value scaled into R / S, with the half gaps to its two neighbours as margins M- and M+
// on the same scale. After each digit the value rounded to the digits so far (halfway to the even
// digit, as printf rounds) reads back as the value exactly when it lies within the margins.

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// An unsigned integer of 64-bit limbs, least significant first: room for the largest scale, 10^4951
// and 2^16448 with a few bits over.
class Big {
 public:
  static constexpr int capacity = 264;

  explicit Big(u64 v = 0) {
    limb_[0] = v;
    size_ = v != 0 ? 1 : 0;
  }

  void mulSmall(u64 f) {
    u64 carry = 0;
    for (int i = 0; i < size_; ++i) {
      const u128 p = static_cast<u128>(limb_[i]) * f + carry;
      limb_[i] = static_cast<u64>(p);
      carry = static_cast<u64>(p >> 64);
    }
    if (carry != 0)
      limb_[size_++] = carry;
  }

  void mulPow10(int n) {
    for (; n >= 19; n -= 19)
      mulSmall(10000000000000000000ULL);
    u64 f = 1;
    for (; n > 0; --n)
      f *= 10;
    if (f != 1)
      mulSmall(f);
  }

  void shiftLeft(int bits) {
    if (size_ == 0 || bits == 0)
      return;
    const int limbs = bits / 64;
    const int rest = bits % 64;
    u64 top = 0;
    if (rest != 0) {
      top = limb_[size_ - 1] >> (64 - rest);
      for (int i = size_ - 1; i > 0; --i)
        limb_[i] = (limb_[i] << rest) | (limb_[i - 1] >> (64 - rest));
      limb_[0] <<= rest;
    }
    if (limbs != 0) {
      for (int i = size_ - 1; i >= 0; --i)
        limb_[i + limbs] = limb_[i];
      for (int i = 0; i < limbs; ++i)
        limb_[i] = 0;
    }
    size_ += limbs;
    if (top != 0)
      limb_[size_++] = top;
  }

  friend int compare(const Big& a, const Big& b) {
    if (a.size_ != b.size_)
      return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_ - 1; i >= 0; --i) {
      if (a.limb_[i] != b.limb_[i])
        return a.limb_[i] < b.limb_[i] ? -1 : 1;
    }
    return 0;
  }

  // this - b, for b <= this.
  void subtract(const Big& b) {
    u64 borrow = 0;
    for (int i = 0; i < size_; ++i) {
      const u64 bi = i < b.size_ ? b.limb_[i] : 0;
      const u128 d = static_cast<u128>(limb_[i]) - bi - borrow;
      limb_[i] = static_cast<u64>(d);
      borrow = static_cast<u64>(d >> 64) != 0 ? 1 : 0;
    }
    while (size_ > 0 && limb_[size_ - 1] == 0)
      --size_;
  }

  // this := a + b; only the limbs in use are touched.
  void setSum(const Big& a, const Big& b) {
    const int n = a.size_ > b.size_ ? a.size_ : b.size_;
    u64 carry = 0;
    for (int i = 0; i < n; ++i) {
      const u128 t =
          static_cast<u128>(i < a.size_ ? a.limb_[i] : 0) + (i < b.size_ ? b.limb_[i] : 0) + carry;
      limb_[i] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    size_ = n;
    if (carry != 0)
      limb_[size_++] = carry;
  }

 private:
  u64 limb_[capacity];
  int size_;
};

// The same in one 128-bit word, for the values whose scale and margins fit in it: most of those
// a run computes, at a fraction of the cost.
class Small {
 public:
  explicit Small(u64 v = 0) : v_(v) {}
  void mulSmall(u64 f) { v_ *= f; }
  void mulPow10(int n) {
    for (; n > 0; --n)
      v_ *= 10;
  }
  void shiftLeft(int bits) { v_ <<= bits; }
  friend int compare(const Small& a, const Small& b) {
    return a.v_ < b.v_ ? -1 : a.v_ > b.v_ ? 1 : 0;
  }
  void subtract(const Small& b) { v_ -= b.v_; }
  void setSum(const Small& a, const Small& b) { v_ = a.v_ + b.v_; }

 private:
  u128 v_;
};

// k with 10^(k-1) <= significand 2^e < 10^k, from the binary exponent, or one less.
int decimalExponentBelow(u64 significand, int e) {
  const int log2 = e + 63 - std::countl_zero(significand);
  return static_cast<int>(std::floor(log2 * 0.30102999566398119521)) + 1;
}

// The value rounded to some significant digits: the digits, the decimal exponent of the first one,
// and whether that text reads back as the value.
struct Rounded {
  char digits[24];
  int count = 0;
  int exponent = 0;
  bool readsBack = false;
};

// The digit generator of one finite, non-zero value, in numbers of type Num (Big or Small).
template <class Num>
class Digits {
 public:
  Digits(u64 significand, int binaryExponent, bool evenSignificand, bool narrowBelow)
      : inclusive_(evenSignificand) {
    // value = significand 2^e; the gaps to the neighbours are 2^e above and 2^e (or 2^(e-1),
    // narrowBelow) below, their halves the margins. Everything carries a factor 4 so that each
    // half gap is a whole number.
    const int e = binaryExponent;
    r_ = Num(significand);
    r_.shiftLeft(2 + (e > 0 ? e : 0));
    s_ = Num(4);
    s_.shiftLeft(e < 0 ? -e : 0);
    plus_ = Num(2);
    plus_.shiftLeft(e > 0 ? e : 0);
    minus_ = Num(narrowBelow ? 1 : 2);
    minus_.shiftLeft(e > 0 ? e : 0);
    int k = decimalExponentBelow(significand, e);
    if (k >= 0) {
      s_.mulPow10(k);
    } else {
      r_.mulPow10(-k);
      plus_.mulPow10(-k);
      minus_.mulPow10(-k);
    }
    if (compare(r_, s_) >= 0) {
      s_.mulSmall(10);
      ++k;
    }
    exponent_ = k - 1;
  }

  // One more significant digit than the last call: whether the value rounded to the digits so
  // far reads back as the value (rounded() gives that text).
  bool next() {
    r_.mulSmall(10);
    plus_.mulSmall(10);
    minus_.mulSmall(10);
    int digit = 0;
    while (compare(r_, s_) >= 0) {
      r_.subtract(s_);
      ++digit;
    }
    digits_[count_++] = static_cast<char>('0' + digit);
    // R / S is what is left below the last digit, in its units: up from half of it, or from half
    // with an odd digit, the rounding goes up.
    scratch_.setSum(r_, r_);
    const int half = compare(scratch_, s_);
    up_ = half > 0 || (half == 0 && digit % 2 != 0);
    if (up_) {
      // The distance up to the rounded value is S - R, which must stay below M+.
      scratch_.setSum(r_, plus_);
      const int c = compare(scratch_, s_);
      return c > 0 || (c == 0 && inclusive_);
    }
    const int c = compare(r_, minus_);
    return c < 0 || (c == 0 && inclusive_);
  }

  // The value rounded to the digits so far, as the last next() decided.
  Rounded rounded(bool readsBack) const {
    Rounded out;
    out.exponent = exponent_;
    out.count = count_;
    out.readsBack = readsBack;
    for (int i = 0; i < count_; ++i)
      out.digits[i] = digits_[i];
    if (up_) {
      int i = count_ - 1;
      while (i >= 0 && out.digits[i] == '9')
        out.digits[i--] = '0';
      if (i >= 0) {
        ++out.digits[i];
      } else {  // 9.99 up to 10.0: one digit more in front, the last one dropped
        out.digits[0] = '1';
        for (int j = 1; j < count_; ++j)
          out.digits[j] = '0';
        ++out.exponent;
      }
    }
    return out;
  }

 private:
  Num r_, s_, plus_, minus_, scratch_;
  bool inclusive_;
  int exponent_ = 0;
  char digits_[24] = {};
  int count_ = 0;
  bool up_ = false;
};

// The text "%.*Lg" writes for the rounded digits at precision `precision`, into `out` (room for
// 32 characters); returns its length.
int asG(bool negative, const Rounded& rounded, int precision, char* out);

// The shortest digits of significand 2^e as decimalFromReal writes them, but for the sign.
template <class Num>
int shortest(bool negative, u64 significand, int e, bool narrowBelow, char* out) {
  Digits<Num> digits(significand, e, significand % 2 == 0, narrowBelow);
  // At most 21 digits: every 64-bit significand is told apart by them.
  bool readsBack = digits.next();
  int precision = 1;
  for (; precision < 21 && !readsBack; ++precision)
    readsBack = digits.next();
  const Rounded rounded = digits.rounded(readsBack);
  // A whole number below 10^21 reads better without an exponent ("10" rather than "1e+01"): as
  // many digits as its integer part has, where they read back the same.
  const int exponent = rounded.exponent;
  if (exponent >= precision && exponent < 21) {
    bool plainReadsBack = readsBack;
    for (int p = precision; p < exponent + 1; ++p)
      plainReadsBack = digits.next();
    if (plainReadsBack)
      return asG(negative, digits.rounded(true), exponent + 1, out);
  }
  return asG(negative, rounded, precision, out);
}

// -- The same digits from one exact product
// ------------------------------------------------------- For a value between about 10^-32 and
// 10^23 the whole question fits in a few words. X = v 10^n, with n chosen so that 10^21 <= X <
// 10^23, is the value's first 22 or 23 digits and the rest as a fraction; its lower and upper
// bounds L and U (the value less and plus the margins) likewise. With n >= 0 each is an integer
// times 5^n times a power of two: a 192-bit product shifted, whose bits shifted out say whether
// it was a whole number. The candidate of p digits is X rounded to a multiple of 10^s, s = the
// digits less p, halfway to the even one as printf rounds; it reads back when it lies within the
// bounds (on them as well for an even significand). The generator above answers the rest.

// 5^n, exact in 128 bits, for the n the products take.
constexpr int largestFivePower = 54;
constexpr std::array<u128, largestFivePower + 1> powersOfFive = [] {
  std::array<u128, largestFivePower + 1> p{};
  p[0] = 1;
  for (int n = 1; n <= largestFivePower; ++n)
    p[n] = p[n - 1] * 5;
  return p;
}();

constexpr std::array<u128, 24> powersOfTen = [] {
  std::array<u128, 24> p{};
  p[0] = 1;
  for (int n = 1; n < 24; ++n)
    p[n] = p[n - 1] * 10;
  return p;
}();

// An unsigned number of three 64-bit words, least significant first.
struct Word3 {
  u64 w[3];
};

Word3 times(u64 a, u128 b) {
  const u128 low = static_cast<u128>(a) * static_cast<u64>(b);
  const u128 high = static_cast<u128>(a) * static_cast<u64>(b >> 64);
  const u128 middle = (low >> 64) + static_cast<u64>(high);
  return {{static_cast<u64>(low), static_cast<u64>(middle),
           static_cast<u64>(high >> 64) + static_cast<u64>(middle >> 64)}};
}

Word3 plus(Word3 a, u128 b) {
  const u128 low = static_cast<u128>(a.w[0]) + static_cast<u64>(b);
  const u128 middle = static_cast<u128>(a.w[1]) + static_cast<u64>(b >> 64) + (low >> 64);
  return {
      {static_cast<u64>(low), static_cast<u64>(middle), a.w[2] + static_cast<u64>(middle >> 64)}};
}

Word3 minus(Word3 a, u128 b) {
  const u64 b0 = static_cast<u64>(b);
  const u64 b1 = static_cast<u64>(b >> 64);
  const u64 r0 = a.w[0] - b0;
  const u64 borrow0 = a.w[0] < b0 ? 1 : 0;
  const u64 r1 = a.w[1] - b1 - borrow0;
  const u64 borrow1 = (a.w[1] < b1 || (a.w[1] == b1 && borrow0 != 0)) ? 1 : 0;
  return {{r0, r1, a.w[2] - borrow1}};
}

// a 2^shift, whose whole part fits in 128 bits: that part, and whether nothing was cut off.
u128 scaled(Word3 a, int shift, bool& whole) {
  const u128 low = (static_cast<u128>(a.w[1]) << 64) | a.w[0];
  if (shift >= 0) {
    whole = true;
    return low << shift;
  }
  const int s = -shift;
  if (s < 128) {
    // The top word's bits beyond 128 are zeros: the part fits.
    whole = (low << (128 - s)) == 0;
    return (static_cast<u128>(a.w[2]) << (128 - s)) | (low >> s);
  }
  whole = low == 0 && (s == 128 || (a.w[2] << (192 - s)) == 0);
  return s == 128 ? a.w[2] : a.w[2] >> (s - 128);
}

// The last `count` digits of v, most significant first, two at a time.
void writeDigits64(u64 v, int count, char* digits) {
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  int i = count;
  for (; i >= 2; i -= 2) {
    const u64 pair = v % 100;
    v /= 100;
    digits[i - 2] = pairs[2 * pair];
    digits[i - 1] = pairs[2 * pair + 1];
  }
  if (i == 1)
    digits[0] = static_cast<char>('0' + v % 10);
}

constexpr u64 tenTo19 = 10000000000000000000ULL;

// The digits of v (below 10^24), most significant first, `count` of them.
void writeDigits(u128 v, int count, char* digits) {
  if (count <= 19) {
    writeDigits64(static_cast<u64>(v), count, digits);
    return;
  }
  const u64 high = static_cast<u64>(v / tenTo19);
  writeDigits64(high, count - 19, digits);
  writeDigits64(static_cast<u64>(v - static_cast<u128>(high) * tenTo19), 19, digits + count - 19);
}

// The shortest digits of significand 2^e by the product, where it applies: the rounded digits
// and the precision asG writes them at.
bool shortestByProduct(u64 significand, int e, bool narrowBelow, Rounded& rounded, int& precision) {
  const int k = decimalExponentBelow(significand, e);
  const int n = 22 - k;
  if (n < 0 || n > largestFivePower)
    return false;
  const u128 five = powersOfFive[static_cast<std::size_t>(n)];
  Word3 x = times(significand, five);  // below 2^190: room for the factor 4
  x = {{x.w[0] << 2, (x.w[1] << 2) | (x.w[0] >> 62), (x.w[2] << 2) | (x.w[1] >> 62)}};
  const Word3 upper = plus(x, five << 1);
  const Word3 lower = minus(x, narrowBelow ? five : five << 1);
  const int shift = e - 2 + n;
  bool xWhole = false;
  bool upperWhole = false;
  bool lowerWhole = false;
  const u128 value = scaled(x, shift, xWhole);
  const u128 upperFloor = scaled(upper, shift, upperWhole);
  const u128 lowerFloor = scaled(lower, shift, lowerWhole);
  // The whole numbers that read back as the value: lo to hi.
  const bool inclusive = significand % 2 == 0;
  const u128 lo = lowerWhole && inclusive ? lowerFloor : lowerFloor + 1;
  const u128 hi = upperWhole && !inclusive ? upperFloor - 1 : upperFloor;
  const int count = value >= powersOfTen[22] ? 23 : 22;

  // Some multiple of 10^s lies from lo to hi when hi less its last s digits is lo or more: when
  // those digits are below the width hi - lo + 1 (below 2^14 for a normal value). No text of
  // fewer than count - s digits reads back for the largest such s.
  int zeros = 0;
  {
    const u64 width = static_cast<u64>(hi - lo + 1);
    const u64 high = static_cast<u64>(hi / tenTo19);
    u64 rest = static_cast<u64>(hi - static_cast<u128>(high) * tenTo19);
    u64 last = 0;  // the last `zeros` digits of hi
    u64 unit = 1;
    for (; zeros < 19; ++zeros, unit *= 10, rest /= 10) {
      last += rest % 10 * unit;
      if (last >= width)
        break;
    }
    // From the twentieth digit on only a zero keeps them below the width.
    if (zeros == 19) {
      for (u64 h = high; h != 0 && h % 10 == 0; h /= 10)
        ++zeros;
    }
  }
  int p = count - zeros > 1 ? count - zeros : 1;
  if (p > 21)
    return false;  // not for a 64-bit significand; the generator decides

  // The value rounded to p digits: its digits, whether it reads back.
  u128 digitsOf = 0;
  auto candidate = [&](int digits) {
    const u128 unit = powersOfTen[static_cast<std::size_t>(count - digits)];
    const u128 q = value / unit;
    const u128 twiceRest = (value - q * unit) * 2;
    const bool up = twiceRest > unit || (twiceRest == unit && (!xWhole || (q & 1) != 0));
    digitsOf = q + (up ? 1 : 0);
    const u128 c = digitsOf * unit;
    return lo <= c && c <= hi;
  };
  auto roundedTo = [&](int digits) {
    Rounded r;
    r.count = digits;
    r.exponent = count - 1 - n;
    if (digitsOf == powersOfTen[static_cast<std::size_t>(digits)]) {
      ++r.exponent;  // 9.99 up to 10.0
      digitsOf /= 10;
    }
    writeDigits(digitsOf, digits, r.digits);
    r.readsBack = true;
    return r;
  };
  while (!candidate(p)) {
    if (++p > 21)
      return false;
  }
  rounded = roundedTo(p);
  precision = p;
  // A whole number below 10^21, written out in full where that reads back.
  const int exponent = rounded.exponent;
  if (exponent >= precision && exponent < 21 && candidate(exponent + 1)) {
    rounded = roundedTo(exponent + 1);
    precision = exponent + 1;
  }
  return true;
}

int asG(bool negative, const Rounded& rounded, int precision, char* out) {
  int count = rounded.count;
  while (count > 1 && rounded.digits[count - 1] == '0')
    --count;
  const char* digits = rounded.digits;
  const int x = rounded.exponent;
  char* at = out;
  if (negative)
    *at++ = '-';
  auto put = [&at](const char* from, int length) {
    std::memcpy(at, from, static_cast<std::size_t>(length));
    at += length;
  };
  auto zeros = [&at](int length) {
    std::memset(at, '0', static_cast<std::size_t>(length));
    at += length;
  };
  if (precision > x && x >= -4) {
    if (x < 0) {
      *at++ = '0';
      *at++ = '.';
      zeros(-x - 1);
      put(digits, count);
    } else if (count <= x + 1) {
      put(digits, count);
      zeros(x + 1 - count);
    } else {
      put(digits, x + 1);
      *at++ = '.';
      put(digits + x + 1, count - x - 1);
    }
    return static_cast<int>(at - out);
  }
  *at++ = digits[0];
  if (count > 1) {
    *at++ = '.';
    put(digits + 1, count - 1);
  }
  // The exponent: a sign and at least two digits.
  *at++ = 'e';
  *at++ = x < 0 ? '-' : '+';
  const int magnitude = x < 0 ? -x : x;
  char exponent[8];
  int length = 0;
  for (int m = magnitude; m > 0 || length < 2; m /= 10)
    exponent[length++] = static_cast<char>('0' + m % 10);
  while (length > 0)
    *at++ = exponent[--length];
  return static_cast<int>(at - out);
}

}  // namespace

int decimalFromReal(Real x, char* out) {
  const RealBits bits = realBits(x);
  const bool negative = (bits.signExponent & 0x8000) != 0;
  const int biased = bits.signExponent & 0x7FFF;
  if (bits.significand == 0) {
    const std::string_view zero = negative ? "-0" : "0";
    std::memcpy(out, zero.data(), zero.size());
    return static_cast<int>(zero.size());
  }
  // A denormal has the smallest normal's scale, with no integer bit.
  const int e = (biased == 0 ? 1 : biased) - 16383 - 63;
  const bool narrowBelow = bits.significand == (u64{1} << 63) && biased > 1;
  Rounded rounded;
  int precision = 0;
  if (biased != 0 && shortestByProduct(bits.significand, e, narrowBelow, rounded, precision))
    return asG(negative, rounded, precision, out);
  // The words the digits are made in: one of 128 bits where the scale S times 10, the value R
  // and the margins after 21 digits stay below 2^127, bounded here from the exponents.
  const int k = decimalExponentBelow(bits.significand, e);
  const int positiveE = e > 0 ? e : 0;
  const int negativeE = e < 0 ? -e : 0;
  const int positiveK = k > 0 ? k + 1 : 0;  // one more for the correction of k
  const int negativeK = k < 0 ? -k : 0;
  const int bitsOfS = 3 + negativeE + (positiveK * 10 + 2) / 3 + 4;
  const int bitsOfR = 67 + positiveE + (negativeK * 10 + 2) / 3 + 4;
  const int bitsOfMargin = 2 + positiveE + ((negativeK + 22) * 10 + 2) / 3;
  if (bitsOfS <= 126 && bitsOfR <= 126 && bitsOfMargin <= 126)
    return shortest<Small>(negative, bits.significand, e, narrowBelow, out);
  return shortest<Big>(negative, bits.significand, e, narrowBelow, out);
}

std::string decimalFromReal(Real x) {
  char text[decimalFromRealRoom];
  return std::string(text, static_cast<std::size_t>(decimalFromReal(x, text)));
}
