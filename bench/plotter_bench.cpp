// A pen-down move on the plot channel, per call: on a plot file, where bytes wait in the buffer
// until 128 are there, and on a character device, which is handed every write at its end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "plot/plot.h"

namespace {

// Bytes of one move below: "SP8;" and "PD;PA3000,2500;".
constexpr std::int64_t moveBytes = 19;

void penDownMoves(benchmark::State& state, const std::string& path) {
  setenv("SCHNITT_LPT1", path.c_str(), 1);
  plotState = PlotState{};
  openPlotChannel(channelLpt1);
  std::int64_t sinceReopen = 0;
  for (auto _ : state) {
    penDownMove(DevicePoint{3000, 2500}, 8);
    if (++sinceReopen == (1 << 18)) {
      // Keeps the plot file small: about 5 MB at most, emptied again without timing it.
      state.PauseTiming();
      openPlotChannel(3);
      sinceReopen = 0;
      state.ResumeTiming();
    }
  }
  closePlotChannel();
  plotState = PlotState{};
  unsetenv("SCHNITT_LPT1");
  state.SetBytesProcessed(state.iterations() * moveBytes);
}

void BM_PenDownMoveToFile(benchmark::State& state) {
  char pattern[] = "/tmp/schnitt-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::filesystem::path dir = pattern;
  penDownMoves(state, dir / "plot.plt");
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PenDownMoveToFile);

// /dev/null is a character device: two writes reach it per move.
void BM_PenDownMoveToDevice(benchmark::State& state) {
  penDownMoves(state, "/dev/null");
}
BENCHMARK(BM_PenDownMoveToDevice);

}  // namespace
