// The terminal display's frame, per frame, as an exploration draws them: the whole scene drawn
// afresh with the circle moved a little, then presented, on a pseudo terminal of 100 x 40 cells
// that a thread reads empty. The offscreen display, which presents nothing, gives the drawing's own
// part beside it.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/display/display.h"
#include "platform/screen/graphics.h"
#include "plot/plot.h"
#include "scenario/scenario.h"

namespace {

// Standard output on a pseudo terminal for as long as it lives; what is written there is counted.
class PseudoTerminalOutput {
 public:
  PseudoTerminalOutput() {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 40;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
      return;
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(slave_, STDOUT_FILENO);
    reader_ = std::thread([this] {
      char buffer[65536];
      ssize_t n;
      while ((n = ::read(master_, buffer, sizeof buffer)) > 0)
        bytes += static_cast<std::size_t>(n);
    });
  }
  ~PseudoTerminalOutput() {
    if (saved_ < 0)
      return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(slave_);  // the reader sees the end once no one holds the terminal
    reader_.join();
    ::close(master_);
  }
  bool ok() const { return saved_ >= 0; }

  std::atomic<std::size_t> bytes{0};

 private:
  int master_ = -1;
  int slave_ = -1;
  int saved_ = -1;
  std::thread reader_;
};

// One frame of an exploration: the plot set up and the scene drawn and reported, the circle `dx`
// to the right of the built-in one; then presented.
void frame(Real dx) {
  setupRunPlot(false);
  setupScenario();
  circle.centre.x = circle.centre.x + dx;
  intersectLineCircle(line, circle, hitCount, param1, param2, hit1, hit2);
  drawScene();
  buildReport();
  gfxDisplay()->present(gfxFramebuffer());
}

// Frames that change (the circle one way, then back) or the same frame again and again.
void terminalFrames(benchmark::State& state, const char* display, const char* term, bool change) {
  setenv("SCHNITT_DISPLAY", display, 1);
  setenv("TERM", term, 1);
  unsetenv("SCHNITT_SCREENSHOT");
  PseudoTerminalOutput output;
  if (!output.ok()) {
    state.SkipWithError("no pseudo terminal");
    return;
  }
  displayStart();
  plotLibraryInit();
  frame(0);
  if (!gfxActive()) {
    state.SkipWithError("no terminal display");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reader has taken it all
  const std::size_t before = output.bytes;
  bool moved = false;
  for (auto _ : state) {
    moved = change && !moved;
    frame(moved ? 0.25L : 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gfxClose();
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(output.bytes - before),
                                               benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(terminalFrames, offscreen, "offscreen", "xterm-256color", true);
BENCHMARK_CAPTURE(terminalFrames, cells, "terminal", "xterm-256color", true);
BENCHMARK_CAPTURE(terminalFrames, cellsUnchanged, "terminal", "xterm-256color", false);
BENCHMARK_CAPTURE(terminalFrames, kitty, "terminal", "xterm-kitty", true);
BENCHMARK_CAPTURE(terminalFrames, sixels, "terminal", "foot", true);

}  // namespace
