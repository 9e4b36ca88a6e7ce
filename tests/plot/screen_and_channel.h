// Shared set-up of the plot library tests: a fresh plot state, the scenario's world window, the
// offscreen screen and a plot channel whose bytes can be read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/graphics.h"
#include "plot/plot.h"
#include "plot/plotter/plotter.h"
#include "tests/support/plot_capture.h"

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

using testsupport::PlotterCapture;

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

// A PlotTest on the offscreen screen with the scenario's window set, ready to draw the scene's
// pieces.
class SceneScreenTest : public PlotTest {
 protected:
  void SetUp() override {
    PlotTest::SetUp();
    startOffscreen();
    setScenarioWindow();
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
