// The shortest digits of any extended value (decimalFromReal) against the slow way that defines
// them: the C library's correctly rounded "%.<N>Lg" for N = 1, 2, ... until the text reads back,
// a whole number below 10^21 written out in full where its short form has an exponent.
//
// The input is the ten bytes of the value (a significand and a sign and exponent), with the
// integer bit made to agree with the exponent; the bits short decimals have (long runs of zeros
// at the end of the significand) are as likely as any. What must hold: the text is the slow way's
// byte for byte, and it reads back to the value's bits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/numbers/decimal.h"
#include "tests/support/shortest_search.h"

namespace {

using testsupport::bySearch;
using testsupport::readsBackAs;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::uint64_t significand = in.ConsumeIntegral<std::uint64_t>();
  const auto signExponent = in.ConsumeIntegral<std::uint16_t>();
  if (in.ConsumeBool())  // a short decimal's bits: the low ones clear
    significand &= ~((std::uint64_t{1} << in.ConsumeIntegralInRange(0, 62)) - 1);
  if ((signExponent & 0x7FFF) == 0x7FFF)
    return 0;  // not finite
  if ((signExponent & 0x7FFF) != 0)
    significand |= std::uint64_t{1} << 63;
  else
    significand &= ~(std::uint64_t{1} << 63);
  const Real x = realFromBits({significand, signExponent});
  const std::string written = decimalFromReal(x);
  const std::string expected = bySearch(x);
  if (written != expected || !readsBackAs(written.c_str(), x)) {
    std::fprintf(stderr, "%04x:%016" PRIx64 ": written %s, the search %s\n", signExponent,
                 significand, written.c_str(), expected.c_str());
    std::abort();
  }
  return 0;
}
