// The plot library's drawing calls, each on the offscreen screen with the scenario's window.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/screen/graphics.h"
#include "plot/plot.h"

namespace {

void startScenarioScreen() {
  setenv("SCHNITT_DISPLAY", "offscreen", 1);
  unsetenv("SCHNITT_SCREENSHOT");
  startGraphics("");
  plotState.plotOutputOn = false;
  plotState.world.xmin = -20;
  plotState.world.ymin = -20;
  setWorldWindow(0.5L);
  setScreenView();
  setPlotterView();
  computeMappings();
}

// A segment that enters over the left edge and leaves over the right one: two clipping passes,
// two mappings and one line across the whole screen.
void worldLineClipped(benchmark::State& state) {
  startScenarioScreen();
  for (auto _ : state) {
    worldLine({-30, 0}, {50, 10}, 2);
    benchmark::DoNotOptimize(plotState.currentPoint);
  }
  gfxClose();
}
BENCHMARK(worldLineClipped);

// The scenario's 58 tick strokes.
void drawTicksScenario(benchmark::State& state) {
  startScenarioScreen();
  const Real48 size(0.3L);
  const Real48 minor(2.0L);
  const Real48 major(10.0L);
  for (auto _ : state) {
    drawTicks(size, minor, major);
    benchmark::ClobberMemory();
  }
  gfxClose();
}
BENCHMARK(drawTicksScenario);

// The clipper alone, for a segment that needs both end points moved.
void clipSegmentBothEnds(benchmark::State& state) {
  startScenarioScreen();
  const WorldRect window = plotState.clipWindow;
  for (auto _ : state) {
    Vec2 p{-30, 0};
    Vec2 q{50, 10};
    bool visible = false;
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(q);
    clipSegment(p, q, window, visible);
    benchmark::DoNotOptimize(visible);
  }
  gfxClose();
}
BENCHMARK(clipSegmentBothEnds);

}  // namespace
