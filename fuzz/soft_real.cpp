// The software extended real against the x87: two operands from the input, as raw bits or shaped
// into a class (near each other, near the ends of the range, short significands for ties), every
// operation on them, and the results' bits and status flags compared. A difference aborts with
// both sides printed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/numbers/soft_real.h"
#include "tests/support/x87_reference.h"

namespace {

using softreal::Bits;
using u64 = std::uint64_t;

[[noreturn]] void differ(const char* op, Bits a, Bits b, u64 expected, unsigned expectedFlags,
                         u64 actual, unsigned actualFlags) {
  std::fprintf(stderr,
               "%s(%04x:%016" PRIx64 ", %04x:%016" PRIx64 "): x87 %016" PRIx64
               " flags %02x, software %016" PRIx64 " flags %02x\n",
               op, a.signExponent, a.significand, b.signExponent, b.significand, expected,
               expectedFlags, actual, actualFlags);
  std::abort();
}

// The bits of a result as one number to print: the significand, the sign and exponent on top.
u64 folded(Bits r) {
  return r.significand ^ (u64{r.signExponent} << 48);
}

Bits operand(FuzzedDataProvider& in, const Bits* near) {
  Bits r{in.ConsumeIntegral<u64>(), in.ConsumeIntegral<std::uint16_t>()};
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:  // raw bits
      break;
    case 1:  // a normal
      r.significand |= u64{1} << 63;
      break;
    case 2: {  // a short significand, for exact results and ties
      const int keep = in.ConsumeIntegralInRange(1, 40);
      r.significand = (r.significand | (u64{1} << 63)) & ~(~u64{0} >> keep);
      r.signExponent = static_cast<std::uint16_t>((r.signExponent & 0x8000) |
                                                  (0x3fff - 40 + (r.signExponent & 63)));
      break;
    }
    default:  // close in size to the other operand
      if (near != nullptr) {
        const int e = (near->signExponent & 0x7fff) - in.ConsumeIntegralInRange(-2, 68);
        if (e >= 1 && e <= 0x7ffe)
          r.signExponent = static_cast<std::uint16_t>((r.signExponent & 0x8000) | e);
        r.significand |= u64{1} << 63;
      }
      break;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Bits a = operand(in, nullptr);
  const Bits b = operand(in, &a);

  struct Binary {
    const char* name;
    x87::X87 (*hardware)(Bits, Bits);
    Bits (*software)(Bits, Bits, unsigned&);
  };
  const Binary binaries[] = {{"add", x87::x87Add, softreal::add},
                             {"sub", x87::x87Sub, softreal::sub},
                             {"mul", x87::x87Mul, softreal::mul},
                             {"div", x87::x87Div, softreal::div}};
  for (const Binary& op : binaries) {
    const x87::X87 expected = op.hardware(a, b);
    unsigned flags = 0;
    const Bits actual = op.software(a, b, flags);
    if (!(actual == expected.value) || flags != expected.status)
      differ(op.name, a, b, folded(expected.value), expected.status, folded(actual), flags);
  }

  const x87::X87 root = x87::x87Sqrt(a);
  unsigned flags = 0;
  const Bits mine = softreal::sqrt(a, flags);
  if (!(mine == root.value) || flags != root.status)
    differ("sqrt", a, a, folded(root.value), root.status, folded(mine), flags);

  for (bool signalling : {false, true}) {
    unsigned status = 0;
    flags = 0;
    const auto expected = x87::x87Compare(a, b, signalling, status);
    const auto actual = softreal::compare(a, b, signalling, flags);
    if (expected != actual || status != flags)
      differ(signalling ? "fcomi" : "fucomi", a, b, static_cast<u64>(expected), status,
             static_cast<u64>(actual), flags);
  }

  for (int width : {16, 32, 64}) {
    for (bool nearest : {false, true}) {
      unsigned status = 0;
      flags = 0;
      const std::int64_t expected = x87::x87ToInteger(a, width, nearest, status);
      const std::int64_t actual = softreal::toInteger(a, width, nearest, flags);
      if (expected != actual || status != flags)
        differ(nearest ? "fistp nearest" : "fistp truncating", a, {0, std::uint16_t(width)},
               static_cast<u64>(expected), status, static_cast<u64>(actual), flags);
    }
  }

  unsigned status = 0;
  flags = 0;
  const double narrowExpected = x87::x87ToDouble(a, status);
  const double narrowActual = softreal::toDouble(a, flags);
  if (std::memcmp(&narrowExpected, &narrowActual, sizeof(double)) != 0 || status != flags)
    differ("to double", a, a, std::bit_cast<u64>(narrowExpected), status,
           std::bit_cast<u64>(narrowActual), flags);

  const double d = std::bit_cast<double>(b.significand);
  const x87::X87 widened = x87::x87FromDouble(d);
  flags = 0;
  const Bits wide = softreal::fromDouble(d, flags);
  if (!(wide == widened.value) || flags != widened.status)
    differ("from double", b, b, folded(widened.value), widened.status, folded(wide), flags);
  return 0;
}
