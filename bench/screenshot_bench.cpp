// The screenshot of the run's own screen, per call: encoding it and writing it to a file in a
// temporary folder (through the temporary file and the rename), by the program's own encoder;
// bench/run-vs-empty.sh measures the whole run.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/screen/graphics.h"
#include "platform/screen/screenshot.h"
#include "plot/plot.h"
#include "plot/plotter/plotter.h"
#include "scenario/scenario.h"

namespace {

void BM_WriteScreenshotOfTheScene(benchmark::State& state) {
  char folder[] = "/tmp/schnitt-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = folder;
  const std::string lpt1 = dir + "/lpt1";
  const std::string path = dir + "/screen.png";
  setenv("SCHNITT_DISPLAY", "offscreen", 1);
  setenv("SCHNITT_LPT1", lpt1.c_str(), 1);
  unsetenv("SCHNITT_SCREENSHOT");
  // The run up to its key wait: the frame, axes, ticks, line, circle and report.
  plotLibraryInit();
  setupRunPlot(false);
  drawAndReport();

  std::string error;
  bool written = writeScreenshot(gfxFramebuffer(), path, error);
  for (auto _ : state) {
    if (!written) {
      state.SkipWithError(error.c_str());
      break;
    }
    written = writeScreenshot(gfxFramebuffer(), path, error);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    state.counters["file_bytes"] = static_cast<double>(st.st_size);
  gfxClose();
  closePlotChannel();
  std::remove(path.c_str());
  std::remove(lpt1.c_str());
  ::rmdir(dir.c_str());
}
BENCHMARK(BM_WriteScreenshotOfTheScene)->Unit(benchmark::kMicrosecond);

}  // namespace
