// The x87 itself, for comparing the software extended real with it: each function runs one x87
// instruction on the operands' bits between a cleared and a saved status word, with every
// exception masked (the control word of a fresh process), and gives the result and the flags.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

#include <cstdint>

#include "platform/numbers/soft_real.h"

namespace x87 {

using softreal::Bits;
using u64 = std::uint64_t;

// The exception flags of the status word.
constexpr unsigned statusMask = 0x3f;

struct Ext {
  u64 significand;
  std::uint16_t signExponent;
  std::uint16_t pad[3];
};
static_assert(sizeof(Ext) == 16);

inline Ext toExt(Bits b) {
  return {b.significand, b.signExponent, {}};
}
inline Bits fromExt(const Ext& e) {
  return {e.significand, e.signExponent};
}

struct X87 {
  Bits value;
  unsigned status;
};

// One x87 instruction on st(0) = a and st(1) = b, between a cleared and a saved status word.
#define X87_BINARY(name, instruction)                           \
  inline X87 name(Bits a, Bits b) {                             \
    Ext ea = toExt(a), eb = toExt(b), out{};                    \
    std::uint16_t sw;                                           \
    asm volatile("fldt %3\n\tfldt %2\n\tfnclex\n\t" instruction \
                 "\n\tfnstsw %1\n\tfstpt %0\n\tfstp %%st(0)"    \
                 : "=m"(out), "=m"(sw)                          \
                 : "m"(ea), "m"(eb));                           \
    return {fromExt(out), sw & statusMask};                     \
  }
X87_BINARY(x87Add, "fadd %%st(1), %%st")
X87_BINARY(x87Sub, "fsub %%st(1), %%st")
X87_BINARY(x87Mul, "fmul %%st(1), %%st")
X87_BINARY(x87Div, "fdiv %%st(1), %%st")

inline X87 x87Sqrt(Bits a) {
  Ext ea = toExt(a), out{};
  std::uint16_t sw;
  asm volatile("fldt %2\n\tfnclex\n\tfsqrt\n\tfnstsw %1\n\tfstpt %0"
               : "=m"(out), "=m"(sw)
               : "m"(ea));
  return {fromExt(out), sw & statusMask};
}

// fcomi / fucomi of st(0) = a with st(1) = b: ZF, PF, CF as the relation.
inline softreal::Order x87Compare(Bits a, Bits b, bool signalling, unsigned& status) {
  Ext ea = toExt(a), eb = toExt(b);
  std::uint16_t sw;
  bool below, zero, parity;
  if (signalling) {
    asm volatile(
        "fldt %5\n\tfldt %4\n\tfnclex\n\tfcomi %%st(1), %%st\n\tfnstsw %3\n\t"
        "fstp %%st(0)\n\tfstp %%st(0)"
        : "=@ccb"(below), "=@ccz"(zero), "=@ccp"(parity), "=m"(sw)
        : "m"(ea), "m"(eb));
  } else {
    asm volatile(
        "fldt %5\n\tfldt %4\n\tfnclex\n\tfucomi %%st(1), %%st\n\tfnstsw %3\n\t"
        "fstp %%st(0)\n\tfstp %%st(0)"
        : "=@ccb"(below), "=@ccz"(zero), "=@ccp"(parity), "=m"(sw)
        : "m"(ea), "m"(eb));
  }
  status = sw & statusMask;
  if (parity)
    return softreal::Order::unordered;
  if (zero)
    return softreal::Order::equal;
  return below ? softreal::Order::less : softreal::Order::greater;
}

// fistp of the given width with the control word's rounding: truncation (0x0f7f) as a cast does,
// or to nearest (0x037f).
inline std::int64_t x87ToInteger(Bits a, int bits, bool toNearest, unsigned& status) {
  Ext ea = toExt(a);
  std::uint16_t sw;
  std::uint16_t cw = toNearest ? 0x037f : 0x0f7f;
  std::uint16_t normal = 0x037f;
  std::int64_t out = 0;
  if (bits == 64) {
    asm volatile("fldcw %3\n\tfldt %2\n\tfnclex\n\tfistpll %0\n\tfnstsw %1\n\tfldcw %4"
                 : "=m"(out), "=m"(sw)
                 : "m"(ea), "m"(cw), "m"(normal));
  } else if (bits == 32) {
    std::int32_t v;
    asm volatile("fldcw %3\n\tfldt %2\n\tfnclex\n\tfistpl %0\n\tfnstsw %1\n\tfldcw %4"
                 : "=m"(v), "=m"(sw)
                 : "m"(ea), "m"(cw), "m"(normal));
    out = v;
  } else {
    std::int16_t v;
    asm volatile("fldcw %3\n\tfldt %2\n\tfnclex\n\tfistps %0\n\tfnstsw %1\n\tfldcw %4"
                 : "=m"(v), "=m"(sw)
                 : "m"(ea), "m"(cw), "m"(normal));
    out = v;
  }
  status = sw & statusMask;
  return out;
}

inline X87 x87FromDouble(double d) {
  Ext out{};
  std::uint16_t sw;
  asm volatile("fnclex\n\tfldl %2\n\tfnstsw %1\n\tfstpt %0" : "=m"(out), "=m"(sw) : "m"(d));
  return {fromExt(out), sw & statusMask};
}

inline double x87ToDouble(Bits a, unsigned& status) {
  Ext ea = toExt(a);
  double out;
  std::uint16_t sw;
  asm volatile("fldt %2\n\tfnclex\n\tfstpl %0\n\tfnstsw %1" : "=m"(out), "=m"(sw) : "m"(ea));
  status = sw & statusMask;
  return out;
}

inline X87 x87FromInt64(std::int64_t v) {
  Ext out{};
  asm volatile("fildll %1\n\tfstpt %0" : "=m"(out) : "m"(v));
  return {fromExt(out), 0};
}

}  // namespace x87

#endif
