// Many scenes in one process: what a line of --batch costs, and its parts.
#include <benchmark/benchmark.h>

#include "platform/numbers/decimal.h"
#include "platform/runtime/runtime.h"
#include "platform/screen/graphics.h"
#include "plot/devices.h"
#include "plot/plot.h"
#include "scenario/batch.h"
#include "scenario/options.h"
#include "scenario/scenario.h"

namespace {

const char* const twoHits = "--line 0.5,-1.25,1,0.3 --circle 6,0,10";

void startBatch() {
  runtimeStart();
  gfxDrawNothing();
  screenPointsUnseen();
}

// One line from its text to its answer: the scene read, run, and written as JSON.
void batchLine(benchmark::State& state) {
  startBatch();
  for (auto _ : state) {
    bool refused = false;
    benchmark::DoNotOptimize(batchAnswer(twoHits, refused));
  }
}
BENCHMARK(batchLine);

// Its parts: the options read into a scene, the run of the scene, its JSON.
void batchLineRead(benchmark::State& state) {
  for (auto _ : state) {
    Scene scene = builtInScene();
    benchmark::DoNotOptimize(
        parseScene({"--line", "0.5,-1.25,1,0.3", "--circle", "6,0,10"}, scene));
  }
}
BENCHMARK(batchLineRead);

void batchLineRun(benchmark::State& state) {
  startBatch();
  Scene scene = builtInScene();
  parseScene({"--line", "0.5,-1.25,1,0.3", "--circle", "6,0,10"}, scene);
  for (auto _ : state) {
    runScene(scene, false);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(batchLineRun);

void batchLineJson(benchmark::State& state) {
  startBatch();
  Scene scene = builtInScene();
  parseScene({"--line", "0.5,-1.25,1,0.3", "--circle", "6,0,10"}, scene);
  runScene(scene, false);
  for (auto _ : state)
    benchmark::DoNotOptimize(answerJson(scene, RunOptions{}));
}
BENCHMARK(batchLineJson);

// The shortest digits of one extended number, as the JSON writes each of its numbers.
void shortestDigits(benchmark::State& state) {
  const Real x = 15.999999999995200001_r;
  for (auto _ : state)
    benchmark::DoNotOptimize(decimalFromReal(x));
}
BENCHMARK(shortestDigits);

}  // namespace
