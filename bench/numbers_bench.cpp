// The scene's intersection and the report's number format, per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>

#include "scenario/format.h"
#include "scenario/geometry.h"

namespace {

void BM_IntersectLineCircle(benchmark::State& state) {
  Line2 line{{-3.99999999L, -2}, {0, 1}};
  vecScaleTo(line.dir, 1, line.dir);
  const Circle2 circle{{6, 0}, 10};
  for (auto _ : state) {
    std::int16_t count = 0;
    Real t1 = 0;
    Real t2 = 0;
    Vec2 p1;
    Vec2 p2;
    benchmark::DoNotOptimize(line);
    intersectLineCircle(line, circle, count, t1, t2, p1, p2);
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(p1);
    benchmark::DoNotOptimize(p2);
  }
}
BENCHMARK(BM_IntersectLineCircle);

// The report's calls: width 5, maxLength 10, with the scene's values.
void BM_FormatReal(benchmark::State& state, Real x, int decimals) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(formatReal(x, 5, decimals, 10));
  }
}
BENCHMARK_CAPTURE(BM_FormatReal, lineBaseX, -3.99999999L, 2);
BENCHMARK_CAPTURE(BM_FormatReal, worldXmax, 34.0940581542351454L, 1);
BENCHMARK_CAPTURE(BM_FormatReal, touchY, -1.99999999e-12L, 2);
BENCHMARK_CAPTURE(BM_FormatReal, zero, 0.0L, 2);
// The far ends of the range, where the exact digits need the longest numbers.
BENCHMARK_CAPTURE(BM_FormatReal, largest, std::numeric_limits<Real>::max(), 2);
BENCHMARK_CAPTURE(BM_FormatReal, smallestDenormal, std::numeric_limits<Real>::denorm_min(), 2);

}  // namespace
