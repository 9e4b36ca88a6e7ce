// The vector pictures against the PNG screenshot, side by side in one run:
//   BM_ScreenToFile      the run's own screen to a file, per call, as PNG, SVG and PDF (zlib
//                        loaded by a first call before the timing);
//   BM_DrawTheScene      the run's drawing, with and without the recording device in the set;
//   BM_WholeRun          the built program from start to exit, offscreen, with nothing, a
//                        screenshot, an SVG or a PDF asked for.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/screen/graphics.h"
#include "platform/screen/picture.h"
#include "platform/screen/screenshot.h"
#include "plot/plot.h"
#include "plot/plotter/plotter.h"
#include "plot/recording.h"
#include "scenario/scenario.h"

extern char** environ;

namespace {

const char* const formats[] = {"png", "svg", "pdf", "none"};

// A folder of the benchmark's own under TMPDIR (/tmp by default; /dev/shm keeps the disk out of
// the figures), removed with what is in it at the end.
struct Scratch {
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/schnitt-bench-XXXXXX";
    if (::mkdtemp(folder.data()) != nullptr)
      dir = folder;
  }
  ~Scratch() {
    if (!dir.empty())
      std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string dir;
};

// The run up to its key wait, drawn offscreen; the recording device in the set where asked.
void drawTheRun(const std::string& lpt1, RecordingDevice* recording) {
  setenv("SCHNITT_DISPLAY", "offscreen", 1);
  setenv("SCHNITT_LPT1", lpt1.c_str(), 1);
  unsetenv("SCHNITT_SCREENSHOT");
  if (recording != nullptr)
    addPlotDevice(*recording);
  plotLibraryInit();
  setupRunPlot(false);
  drawAndReport();
}

void endTheRun(RecordingDevice* recording) {
  gfxClose();
  closePlotChannel();
  if (recording != nullptr)
    removePlotDevice(*recording);
}

bool writeAs(int format, const RecordingDevice& recording, const std::string& path,
             std::string& error) {
  if (format == 0)
    return writeScreenshot(gfxFramebuffer(), path, error);
  return writePicture(recording.picture(), path, error);
}

void BM_ScreenToFile(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  state.SetLabel(formats[format]);
  Scratch scratch;
  RecordingDevice recording;
  drawTheRun(scratch.dir + "/lpt1", &recording);
  const std::string path = scratch.dir + "/screen." + formats[format];
  std::string error;
  bool written = writeAs(format, recording, path, error);  // loads zlib for the PDF
  for (auto _ : state) {
    if (!written) {
      state.SkipWithError(error.c_str());
      break;
    }
    written = writeAs(format, recording, path, error);
  }
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    std::fseek(file, 0, SEEK_END);
    state.counters["file_bytes"] = static_cast<double>(std::ftell(file));
    std::fclose(file);
  }
  endTheRun(&recording);
}
BENCHMARK(BM_ScreenToFile)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_DrawTheScene(benchmark::State& state) {
  const bool recorded = state.range(0) != 0;
  state.SetLabel(recorded ? "recorded" : "screen alone");
  Scratch scratch;
  RecordingDevice recording;
  for (auto _ : state) {
    drawTheRun(scratch.dir + "/lpt1", recorded ? &recording : nullptr);
    state.PauseTiming();
    endTheRun(recorded ? &recording : nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DrawTheScene)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// The program built beside the benchmark: build/PRESET/schnitt.
std::string programPath() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return "";
  std::string path(self, static_cast<std::size_t>(n));
  path.resize(path.rfind('/'));  // bench/
  path.resize(path.rfind('/'));
  return path + "/schnitt";
}

void BM_WholeRun(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  state.SetLabel(formats[format]);
  Scratch scratch;
  const std::string program = programPath();
  const std::string output = scratch.dir + "/screen." + formats[format];
  std::vector<std::string> args = {program, "--display", "offscreen"};
  if (format == 0)
    args.insert(args.end(), {"--screenshot", output});
  else if (format != 3)
    args.insert(args.end(), {"--export", output});
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string lpt1 = "SCHNITT_LPT1=" + scratch.dir + "/lpt1";
  std::vector<char*> env = {lpt1.data(), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), env.data()) != 0 ||
        ::waitpid(pid, &status, 0) != pid || status != 0) {
      state.SkipWithError(("the run of " + program + " failed").c_str());
      break;
    }
  }
  posix_spawn_file_actions_destroy(&files);
}
// The time is the wall time: the program runs in a process of its own.
BENCHMARK(BM_WholeRun)->Arg(3)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
