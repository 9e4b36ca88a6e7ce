// The scene's intersection and the report's number format, per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>

#include "platform/numbers/real.h"
#include "platform/numbers/soft_real.h"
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

// The same with its steps recorded, as every run does for --explain and the JSON's solver.
void BM_IntersectLineCircleWithSteps(benchmark::State& state) {
  Line2 line{{-3.99999999L, -2}, {0, 1}};
  vecScaleTo(line.dir, 1, line.dir);
  const Circle2 circle{{6, 0}, 10};
  IntersectionSteps steps;
  for (auto _ : state) {
    std::int16_t count = 0;
    Real t1 = 0;
    Real t2 = 0;
    Vec2 p1;
    Vec2 p2;
    benchmark::DoNotOptimize(line);
    intersectLineCircle(line, circle, count, t1, t2, p1, p2, &steps);
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(steps);
  }
}
BENCHMARK(BM_IntersectLineCircleWithSteps);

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

// -- Each operation of the extended real, in software and on the x87 -------------------------

namespace {

// Operands of the scene's size, a few apart so that nothing folds into a constant.
const SoftReal softA = 34.0940581542351454_soft;
const SoftReal softB = -3.99999999_soft;

template <typename Op>
void BM_SoftReal(benchmark::State& state, Op op) {
  SoftReal a = softA;
  SoftReal b = softB;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(op(a, b));
  }
}
BENCHMARK_CAPTURE(BM_SoftReal, add, [](SoftReal a, SoftReal b) { return a + b; });
BENCHMARK_CAPTURE(BM_SoftReal, sub, [](SoftReal a, SoftReal b) { return a - b; });
BENCHMARK_CAPTURE(BM_SoftReal, mul, [](SoftReal a, SoftReal b) { return a * b; });
BENCHMARK_CAPTURE(BM_SoftReal, div, [](SoftReal a, SoftReal b) { return a / b; });
BENCHMARK_CAPTURE(BM_SoftReal, sqrt, [](SoftReal a, SoftReal) {
  unsigned flags = 0;
  return softreal::sqrt(a.bits(), flags);
});
BENCHMARK_CAPTURE(BM_SoftReal, less, [](SoftReal a, SoftReal b) { return a < b; });
BENCHMARK_CAPTURE(BM_SoftReal, toInt32, [](SoftReal a, SoftReal) { return static_cast<int>(a); });
BENCHMARK_CAPTURE(BM_SoftReal, fromInt32, [](SoftReal, SoftReal) {
  static volatile int i = 81;
  return SoftReal(i);
});
BENCHMARK_CAPTURE(BM_SoftReal, toDouble,
                  [](SoftReal a, SoftReal) { return static_cast<double>(a); });

// The circle's sine and cosine, the system's own (both kinds of Real use it), at one of its angles.
void BM_RealSinCos(benchmark::State& state) {
  Real t = 6.283185307179586476925286766559_r / 80 * 19;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(realSin(t));
    benchmark::DoNotOptimize(realCos(t));
  }
}
BENCHMARK(BM_RealSinCos);

void BM_SoftRealParse(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t used = 0;
    unsigned flags = 0;
    benchmark::DoNotOptimize(softreal::parseDecimal("34.0940581542351454", used, flags));
  }
}
BENCHMARK(BM_SoftRealParse);

#if defined(__x86_64__) || defined(__i386__)
template <typename Op>
void BM_X87(benchmark::State& state, Op op) {
  long double a = 34.0940581542351454L;
  long double b = -3.99999999L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(op(a, b));
  }
}
BENCHMARK_CAPTURE(BM_X87, add, [](long double a, long double b) { return a + b; });
BENCHMARK_CAPTURE(BM_X87, sub, [](long double a, long double b) { return a - b; });
BENCHMARK_CAPTURE(BM_X87, mul, [](long double a, long double b) { return a * b; });
BENCHMARK_CAPTURE(BM_X87, div, [](long double a, long double b) { return a / b; });
BENCHMARK_CAPTURE(BM_X87, sqrt, [](long double a, long double) { return __builtin_sqrtl(a); });
BENCHMARK_CAPTURE(BM_X87, less, [](long double a, long double b) { return a < b; });
BENCHMARK_CAPTURE(BM_X87, toInt32, [](long double a, long double) { return static_cast<int>(a); });
BENCHMARK_CAPTURE(BM_X87, fromInt32, [](long double, long double) {
  static volatile int i = 81;
  return static_cast<long double>(i);
});
BENCHMARK_CAPTURE(BM_X87, toDouble,
                  [](long double a, long double) { return static_cast<double>(a); });

// The C library's, which the x87 build used before: the same angle.
void BM_X87SinCos(benchmark::State& state) {
  long double t = 6.283185307179586476925286766559L / 80 * 19;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(__builtin_sinl(t));
    benchmark::DoNotOptimize(__builtin_cosl(t));
  }
}
BENCHMARK(BM_X87SinCos);
#endif

}  // namespace
