// Shared set-up of the plot library tests: a fresh plot state, the scenario's world window, the
// offscreen screen and a plot channel whose bytes can be read back.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/graphics.h"
#include "plot/plot.h"
#include "plot/plotter/plotter.h"

namespace plottest {

// Forgets everything a test left in the plot state; an open channel is closed with it.
inline void resetPlotState() {
  plotState = PlotState();
}

// The scenario's window: 0.5 cm per unit from the corner (-20, -20), the fixed screen view and the
// screen mapping for the given aspect.
inline void setScenarioWindow(Real aspect = 1.0L) {
  plotState.world.xmin = -20;
  plotState.world.ymin = -20;
  setWorldWindow(0.5L);
  setScreenView();
  plotState.screenAspect = aspect;
  fitScreenMap();
}

// The plotter mapping for the A4 extents of an orientation, with plot output on.
inline void setPlotterPaper(std::uint8_t orientation) {
  plotState.plotOutputOn = true;
  plotState.plotOrientation = orientation;
  plotState.paperWidth = orientation == 0 ? 10860 : 7910;
  plotState.paperHeight = orientation == 0 ? 7910 : 10860;
  setPlotterView();
  fitPlotterMap();
}

// The printer port pointed at a temporary file, opened as the plot channel.
class PlotterCapture {
 public:
  PlotterCapture() {
    char name[] = "/tmp/schnitt-plot-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
      close(fd);
    path_ = name;
    setenv("SCHNITT_LPT1", path_.c_str(), 1);
    openPlotChannel(channelLpt1);
  }
  ~PlotterCapture() { unlink(path_.c_str()); }
  PlotterCapture(const PlotterCapture&) = delete;
  PlotterCapture& operator=(const PlotterCapture&) = delete;

  // Closes the channel and gives every byte that reached it.
  std::string bytes() {
    closePlotChannel();
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string path_;
};

// The graphics screen started offscreen, as the run starts it.
inline void startOffscreen() {
  setenv("SCHNITT_DISPLAY", "offscreen", 1);
  unsetenv("SCHNITT_SCREENSHOT");
  startGraphics("");
}

// A fresh plot state, and the screen closed at the end whatever the test did with it.
class PlotTest : public testing::Test {
 protected:
  void SetUp() override { resetPlotState(); }
  void TearDown() override {
    gfxClose();
    resetPlotState();
  }
};

// Counts the pixels of a colour and the box around them.
struct PixelSpan {
  int count = 0;
  int left = 0, top = 0, right = -1, bottom = -1;
};

inline PixelSpan pixelsOf(int colour) {
  PixelSpan span;
  const Framebuffer& fb = gfxFramebuffer();
  for (int y = 0; y < Framebuffer::height; ++y) {
    for (int x = 0; x < Framebuffer::width; ++x) {
      if (fb.at(x, y) != colour)
        continue;
      if (span.count == 0) {
        span.left = span.right = x;
        span.top = span.bottom = y;
      }
      span.left = std::min(span.left, x);
      span.right = std::max(span.right, x);
      span.top = std::min(span.top, y);
      span.bottom = std::max(span.bottom, y);
      ++span.count;
    }
  }
  return span;
}

}  // namespace plottest
