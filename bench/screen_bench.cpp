// The screen's two drawing calls, per call: a line across the screen and one report-wide text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/display/display.h"
#include "platform/screen/graphics.h"

namespace {

bool startScreen() {
  setenv("SCHNITT_DISPLAY", "offscreen", 1);
  unsetenv("SCHNITT_SCREENSHOT");
  displayStart();
  std::int16_t driver = gfxDriverDetect, mode = 0;
  gfxStart(driver, mode, "");
  return gfxActive();
}

// From corner to corner: 640 pixels, the longest line there is.
void BM_LineAcrossTheScreen(benchmark::State& state) {
  if (!startScreen()) {
    state.SkipWithError("no screen");
    return;
  }
  for (auto _ : state) {
    gfxLine(0, 0, 639, 479);
    benchmark::ClobberMemory();
  }
  gfxClose();
}
BENCHMARK(BM_LineAcrossTheScreen);

// A line with both ends far off screen: the walk starts at the first column on the screen.
void BM_LineFromTheFarEdges(benchmark::State& state) {
  if (!startScreen()) {
    state.SkipWithError("no screen");
    return;
  }
  for (auto _ : state) {
    gfxLine(-32768, -30000, 32767, 30000);
    benchmark::ClobberMemory();
  }
  gfxClose();
}
BENCHMARK(BM_LineFromTheFarEdges);

// A full line of the report's width: 80 characters, 640 pixels.
void BM_Text80Characters(benchmark::State& state) {
  if (!startScreen()) {
    state.SkipWithError("no screen");
    return;
  }
  std::string text;
  while (text.size() < 80)
    text += "Schnittpunkt (x/y): -3.9999999900; 1.2345 ";
  text.resize(80);
  for (auto _ : state) {
    gfxText(1, 0, text);
    benchmark::ClobberMemory();
  }
  gfxClose();
}
BENCHMARK(BM_Text80Characters);

}  // namespace
