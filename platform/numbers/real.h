// The extended real every computation of the system is made in, and everything that knows how it
// is made: nothing outside this header and its sources asks which kind it is.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/numbers/soft_real.h"

// The x87's 80-bit extended format: 64-bit significand, rounding to nearest. Every result's last
// bit depends on it. On x86 the hardware's long double is that format; every other machine (and
// an x86 build with SCHNITT_SOFTWARE_REAL, for comparison) computes it in software, bit for bit
// the same, with the same three faults. WebAssembly is such a machine: its long double is the
// 128-bit format, so the page's build takes the software kind as aarch64 does.
#if defined(SCHNITT_SOFTWARE_REAL) || !(defined(__x86_64__) || defined(__i386__))
#define SCHNITT_REAL_IN_SOFTWARE 1
using Real = SoftReal;

// A decimal literal as the nearest extended value, worked out by the compiler: 0.1_r.
consteval Real operator""_r(const char* text) {
  return SoftReal::fromBits(softreal::literal(text));
}
#else
using Real = long double;
static_assert(std::numeric_limits<Real>::digits == 64,
              "Real must be the x87 80-bit extended format");

// A decimal literal as the nearest extended value: the compiler's own rounding on x86.
constexpr Real operator""_r(long double value) {
  return value;
}
#endif

// The ten bytes of a Real: the significand with its integer bit, then sign and exponent.
using RealBits = SoftRealBits;
RealBits realBits(Real x);
Real realFromBits(RealBits bits);

Real realSqrt(Real x);          // the square root; of a negative number an invalid operation (207)
Real realAbs(Real x);           // |x|, a NaN's sign cleared, nothing raised
inline bool realIsNaN(Real x);  // a NaN or no value at all, nothing raised
bool realIsInf(Real x);
bool realSignBit(Real x);
// Sine and cosine of the system's own, the same bits for both kinds of Real (see trig.h for
// how exact they are).
Real realSin(Real x);
Real realCos(Real x);

// The next Real after x in the direction of toward (toward itself where they are equal), as
// nextafter; both finite.
Real realNextAfter(Real x, Real toward);

// x toward zero as a 32-bit integer, for |x| below 2^31 (the caller keeps it there).
inline std::int32_t realTruncate32(Real x);

// The nearest Real to the decimal number at the start of text (as softreal::parseDecimal reads
// it); used is the count of characters taken, 0 when there is no number. An overflow gives an
// infinity (the caller decides what that means), and nothing ends the run.
Real realParse(std::string_view text, std::size_t& used);

// -- Faults --------------------------------------------------------------------------------------

// Arms the traps for division by zero, overflow and invalid operation, with 64-bit significands
// and rounding to nearest; and quiets them again, where the run ends and reports by itself.
void realArmTraps();
void realQuietTraps();
// Whether the three traps stand as realArmTraps left them.
bool realTrapsArmed();

// Raises a pending hardware fault now: before every output, so that a faulty result stops the run
// before anything is drawn or written from it. (The software kind faults where it stands.)
inline void realWait() {
#if !defined(SCHNITT_REAL_IN_SOFTWARE)
  asm volatile("fwait" ::: "memory");
#endif
}

// Around a library call whose own arithmetic may load its own control word: raises what is
// pending first, and puts the run's word back afterwards with nothing pending from the library.
class KeepRealControl {
 public:
  KeepRealControl();
  ~KeepRealControl();
  KeepRealControl(const KeepRealControl&) = delete;
  KeepRealControl& operator=(const KeepRealControl&) = delete;

 private:
  [[maybe_unused]] std::uint16_t word_ = 0;  // the x87's word; the software kind keeps none
};

// As KeepRealControl, with every trap masked in between: for a library whose arithmetic (and the
// threads it starts) must not trap.
class MaskRealTraps {
 public:
  MaskRealTraps();
  ~MaskRealTraps();
  MaskRealTraps(const MaskRealTraps&) = delete;
  MaskRealTraps& operator=(const MaskRealTraps&) = delete;

 private:
  std::uint16_t word_ = 0;
};

// -- Inline, for the mapping of every point ------------------------------------------------------

inline bool realIsNaN(Real x) {
#if defined(SCHNITT_REAL_IN_SOFTWARE)
  return softreal::isNaN(x.bits());
#else
  // The unit's own look at the value, which raises nothing and needs no trip through memory:
  // C3 and C2 both clear for a NaN (C0 set) and for an encoding that is no value (C0 clear).
  std::uint16_t status = 0;
  asm("fxam\n\tfnstsw %0" : "=a"(status) : "t"(x));
  return (status & 0x4400) == 0;
#endif
}

inline std::int32_t realTruncate32(Real x) {
#if defined(SCHNITT_REAL_IN_SOFTWARE)
  return static_cast<std::int32_t>(x);
#else
  // Not a cast: that switches the x87 unit to truncation and back around each conversion, two
  // serialising control-word loads that cost more than the rest of a point's mapping. The unit
  // converts in the rounding mode it stands in, which lands less than 1 from x whatever the mode;
  // one step back toward zero where it went past x gives the truncation.
  std::int32_t rounded;
  asm("fistl %0" : "=m"(rounded) : "t"(x));
  if (x >= 0 && rounded > x)
    --rounded;
  else if (x < 0 && rounded < x)
    ++rounded;
  return rounded;
#endif
}
