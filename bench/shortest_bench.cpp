// The shortest digits of a value: worked out from the bits (decimalFromReal) beside the search
// it replaced (printf with one digit more until the text reads back), per call, on the values a
// --json run writes and on the ends of the range.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/numbers/decimal.h"
#include "platform/numbers/real.h"
#include "tests/support/shortest_search.h"

namespace {

using testsupport::bySearch;
using testsupport::readsBackAs;

template <std::string (*Digits)(Real)>
void BM_Shortest(benchmark::State& state, Real x) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(Digits(x));
  }
}

#define SCHNITT_SHORTEST_CASES(NAME)                                  \
  BENCHMARK_CAPTURE(NAME, six, 6.0_r);                                \
  BENCHMARK_CAPTURE(NAME, lineBaseX, -3.99999999_r);                  \
  BENCHMARK_CAPTURE(NAME, touchY, -1.9999999920083944005e-12_r);      \
  BENCHMARK_CAPTURE(NAME, worldXmax, 34.0940581542351454_r);          \
  BENCHMARK_CAPTURE(NAME, largest, std::numeric_limits<Real>::max()); \
  BENCHMARK_CAPTURE(NAME, smallestDenormal, std::numeric_limits<Real>::denorm_min())

void BM_ShortestFromBits(benchmark::State& state, Real x) {
  BM_Shortest<decimalFromReal>(state, x);
}
void BM_ShortestBySearch(benchmark::State& state, Real x) {
  BM_Shortest<bySearch>(state, x);
}
SCHNITT_SHORTEST_CASES(BM_ShortestFromBits);
SCHNITT_SHORTEST_CASES(BM_ShortestBySearch);

}  // namespace
