// Narrowing an extended real to six bytes and widening it back.
//
// The input is an extended value m 2^e spread over the whole range of the six-byte format and a
// little beyond both ends, or six raw bytes. What must hold:
//   - the result differs from the input by at most half a unit of the input's last kept place, and
//     a difference of exactly half a unit goes away from zero;
//   - a result of 0 comes only from 0 or from a magnitude that rounds below the smallest one;
//   - widening the result and narrowing it again gives the same six bytes, and so does widening
//     any six bytes with a nonzero exponent and narrowing them.
// Inputs too large for the format end the run with error 205 and are left out here: that exit is
// covered by a test in a child process.
//
// The x87 traps stay masked: nothing here divides or overflows, and an armed trap would end the
// process through the run's own exit, which libFuzzer reports as a bare "fuzz target exited".
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/numbers/real48.h"

namespace {

// The largest magnitude of the format, and the smallest one that rounds beyond it.
const Real largest = std::ldexp(2.0L - std::ldexp(1.0L, -39), 126);
const Real overflowFrom = std::ldexp(2.0L - std::ldexp(1.0L, -40), 126);
const Real smallest = std::ldexp(1.0L, -128);

[[noreturn]] void fail(const char* what, Real in, Real out) {
  std::fprintf(stderr, "real48: %s: in %La, out %La\n", what, in, out);
  std::abort();
}

// At most 40 significant bits.
bool onGrid(Real r) {
  int e = 0;
  const Real m = std::frexp(std::fabs(r), &e);
  const Real scaled = std::ldexp(m, 40);
  return scaled == std::trunc(scaled);
}

void checkNarrowing(Real x) {
  if (!(std::fabs(x) < overflowFrom))
    return;  // error 205, checked in a child process elsewhere
  const Real48 narrow(x);
  const Real r = narrow.toReal();
  const Real mag = std::fabs(x);

  // The last kept place of x: 40 significant bits in x's own binade.
  int e = 0;
  std::frexp(mag, &e);
  const Real unit = std::ldexp(1.0L, e - 40);
  const Real half = unit / 2;

  // 0 comes exactly from 0 and from magnitudes that round below the smallest one.
  const bool zeroExpected = x == 0 || mag < smallest - std::ldexp(1.0L, -169);
  if (zeroExpected != (r == 0))
    fail(zeroExpected ? "tiny value kept" : "value narrowed to 0", x, r);
  if (r == 0) {
    if (narrow.bytes() != Real48::Bytes{})
      fail("0 with nonzero bytes", x, r);
    return;
  }
  if (std::signbit(r) != std::signbit(x))
    fail("sign changed", x, r);
  if (!onGrid(r))
    fail("more than 40 significant bits", x, r);
  // r and x lie within a factor of two of each other, so the difference is exact.
  const Real diff = std::fabs(r - x);
  if (diff > half)
    fail("more than half a unit away", x, r);
  if (diff == half && std::fabs(r) < mag)
    fail("tie rounded towards zero", x, r);

  const Real48 again(r);
  if (again.bytes() != narrow.bytes())
    fail("narrowing the widened result changed its bytes", x, r);
  if (Real48::fromBytes(narrow.bytes()).toReal() != r)
    fail("bytes do not widen to the result", x, r);
}

void checkBytes(const Real48::Bytes& bytes) {
  if (bytes[0] == 0)
    return;  // the value 0, whatever the other bytes hold
  const Real r = Real48::fromBytes(bytes).toReal();
  if (Real48(r).bytes() != bytes)
    fail("six bytes do not survive widening and narrowing", r, Real48(r).toReal());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {  // any significand, any exponent around the format's range
      const auto m = in.ConsumeIntegral<std::int64_t>();
      const int e = in.ConsumeIntegralInRange<int>(-200, 70);
      checkNarrowing(std::ldexp(static_cast<Real>(m), e));
      break;
    }
    case 1: {  // a value on the 40-bit grid plus a few steps of the 64-bit one: ties and their
               // neighbours
      const auto m = in.ConsumeIntegral<std::uint64_t>() | (std::uint64_t{1} << 63);
      const std::uint64_t kept = m & ~((std::uint64_t{1} << 24) - 1);
      const std::uint64_t halfway = kept | (std::uint64_t{1} << 23);
      const int steps = in.ConsumeIntegralInRange<int>(-3, 3);
      const int e = in.ConsumeIntegralInRange<int>(-200, 63);
      Real x = std::ldexp(static_cast<Real>(halfway), e);
      for (int i = 0; i < std::abs(steps); ++i)
        x = std::nextafter(x, steps > 0 ? HUGE_VALL : 0.0L);
      checkNarrowing(in.ConsumeBool() ? -x : x);
      break;
    }
    case 2: {  // raw six bytes
      Real48::Bytes bytes{};
      for (auto& b : bytes)
        b = in.ConsumeIntegral<std::uint8_t>();
      checkBytes(bytes);
      break;
    }
    default: {  // around the two ends of the range
      const bool top = in.ConsumeBool();
      const int steps = in.ConsumeIntegralInRange<int>(0, 1 << 20);
      Real x = top ? largest : smallest;
      const Real toward = top ? overflowFrom : 0.0L;
      for (int i = 0; i < steps % 64; ++i)
        x = std::nextafter(x, in.ConsumeBool() ? toward : HUGE_VALL);
      checkNarrowing(in.ConsumeBool() ? -x : x);
      break;
    }
  }
  return 0;
}
