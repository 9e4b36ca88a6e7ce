// One frame of an exploration on the offscreen screen: the whole screen drawn afresh through the
// run's own steps (world window, frame, axes, ticks, line, circle, report, end marker) and the
// handles over it, as after every change.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/screen/graphics.h"
#include "plot/plot.h"
#include "scenario/explore_state.h"
#include "scenario/scenario.h"

namespace {

void BM_ExploreFrame(benchmark::State& state) {
  setenv("SCHNITT_DISPLAY", "offscreen", 1);
  unsetenv("SCHNITT_SCREENSHOT");
  const Scene scene = builtInScene();
  setupRunPlot(scene, false);
  drawAndReport(scene);
  Exploration ex = startExploring(scene);
  ex.selected = 2;
  ex.pointed = 2;
  int step = 0;
  for (auto _ : state) {
    // The centre one pixel to and fro: a new scene each frame, as a drag gives it.
    moveHandle(ex.scene, Handle::centre, (step++ & 1) ? -0.05L : 0.05L, 0);
    drawExploration(ex, false, true);
    benchmark::ClobberMemory();
  }
  gfxClose();
}
BENCHMARK(BM_ExploreFrame);

}  // namespace
