// The numbers layer: the operations of Real for either kind, and the x87's control word.
#include "platform/numbers/real.h"

#include <cmath>
#include <cstring>

#include "platform/numbers/trig.h"

namespace {

#if !defined(SCHNITT_REAL_IN_SOFTWARE)
// 64-bit significand, round to nearest; invalid operation, division by zero and overflow unmasked
// (bits 0, 2, 3 clear); denormal, underflow and precision masked.
constexpr std::uint16_t armedControlWord = 0x0372;
constexpr std::uint16_t quietControlWord = 0x037F;

std::uint16_t loadedControlWord() {
  std::uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
void loadControlWord(std::uint16_t word) {
  asm volatile("fnclex\n\tfldcw %0" : : "m"(word));
}
#endif

// The result of an operation in the software kind, ending the run where the armed unit traps, at
// the caller's code.
[[gnu::always_inline]] inline Real checked(RealBits bits, unsigned flags, const void* caller) {
  if ((flags & realflag::trapping) != 0 && softRealTrapsArmed)
    softRealFaultAt(flags, static_cast<const char*>(caller) - 1);
  return realFromBits(bits);
}

}  // namespace

RealBits realBits(Real x) {
#if defined(SCHNITT_REAL_IN_SOFTWARE)
  return x.bits();
#else
  RealBits b;
  std::memcpy(&b.significand, &x, sizeof b.significand);
  std::memcpy(&b.signExponent, reinterpret_cast<const char*>(&x) + 8, sizeof b.signExponent);
  return b;
#endif
}

Real realFromBits(RealBits bits) {
#if defined(SCHNITT_REAL_IN_SOFTWARE)
  return SoftReal::fromBits(bits);
#else
  Real x = 0;
  std::memcpy(&x, &bits.significand, sizeof bits.significand);
  std::memcpy(reinterpret_cast<char*>(&x) + 8, &bits.signExponent, sizeof bits.signExponent);
  return x;
#endif
}

Real realSqrt(Real x) {
#if defined(SCHNITT_REAL_IN_SOFTWARE)
  unsigned flags = 0;
  const RealBits r = softreal::sqrt(x.bits(), flags);
  return checked(r, flags, __builtin_return_address(0));
#else
  return std::sqrt(x);
#endif
}

Real realAbs(Real x) {
  return realFromBits(softreal::absolute(realBits(x)));
}

bool realIsInf(Real x) {
  return softreal::kindOf(realBits(x)) == softreal::Kind::infinity;
}

bool realSignBit(Real x) {
  return softreal::signOf(realBits(x));
}

Real realSin(Real x) {
  unsigned flags = 0;
  const RealBits r = softreal::sin(realBits(x), flags);
  return checked(r, flags, __builtin_return_address(0));
}

Real realCos(Real x) {
  unsigned flags = 0;
  const RealBits r = softreal::cos(realBits(x), flags);
  return checked(r, flags, __builtin_return_address(0));
}

Real realNextAfter(Real x, Real toward) {
  if (x == toward)
    return toward;
  RealBits b = realBits(x);
  const bool up = toward > x;
  if (b.significand == 0 && (b.signExponent & 0x7fff) == 0)
    return realFromBits({1, static_cast<std::uint16_t>(up ? 0 : 0x8000)});
  constexpr std::uint64_t top = std::uint64_t{1} << 63;
  const unsigned exponent = b.signExponent & 0x7fff;
  if (up != softreal::signOf(b)) {  // away from zero
    if (b.significand == ~std::uint64_t{0}) {
      b.significand = top;
      ++b.signExponent;
    } else {
      ++b.significand;
      if (exponent == 0 && b.significand == top)
        ++b.signExponent;  // the largest denormal's neighbour is the smallest normal
    }
  } else if (b.significand == top && exponent >= 1) {
    b.significand = exponent == 1 ? top - 1 : ~std::uint64_t{0};
    --b.signExponent;
  } else {
    --b.significand;
  }
  return realFromBits(b);
}

Real realParse(std::string_view text, std::size_t& used) {
  unsigned flags = 0;
  return realFromBits(softreal::parseDecimal(text, used, flags));
}

#if defined(SCHNITT_REAL_IN_SOFTWARE)

// The software kind's traps are a flag beside its arithmetic; no library touches it, so keeping
// it around one needs nothing but masking it.
void realArmTraps() {
  softRealTrapsArmed = true;
}
void realQuietTraps() {
  softRealTrapsArmed = false;
}
bool realTrapsArmed() {
  return softRealTrapsArmed;
}
KeepRealControl::KeepRealControl() {}
KeepRealControl::~KeepRealControl() {}
MaskRealTraps::MaskRealTraps() : word_(softRealTrapsArmed ? 1 : 0) {
  softRealTrapsArmed = false;
}
MaskRealTraps::~MaskRealTraps() {
  softRealTrapsArmed = word_ != 0;
}

#else

void realArmTraps() {
  loadControlWord(armedControlWord);
}

void realQuietTraps() {
  loadControlWord(quietControlWord);
}

bool realTrapsArmed() {
  return loadedControlWord() == armedControlWord;
}

KeepRealControl::KeepRealControl() {
  realWait();
  word_ = loadedControlWord();
}

KeepRealControl::~KeepRealControl() {
  loadControlWord(word_);
}

MaskRealTraps::MaskRealTraps() {
  realWait();
  word_ = loadedControlWord();
  const std::uint16_t quiet = quietControlWord;
  asm volatile("fldcw %0" : : "m"(quiet));
}

MaskRealTraps::~MaskRealTraps() {
  loadControlWord(word_);
}

#endif
