// Start and end of the graphics screen.
#include <cstdint>

#include "platform/keys/keyboard.h"
#include "platform/runtime/runtime.h"
#include "platform/screen/graphics.h"
#include "plot/devices.h"
#include "plot/plot.h"

void startGraphics(String255 dir) {
  initGraphics(0, 0, dir);
}

// Detection always decides the adapter and the mode; the numbers passed in are only kept until it
// has run. A failed start is not examined here: the device refuses the first call that needs a
// started screen (the largest colour) and ends the run with nothing drawn.
void initGraphics(std::int16_t driver, std::int16_t mode, String255 dir) {
  PlotState& s = plotState;
  s.graphDriver = driver;
  s.graphMode = mode;
  s.driverDir = dir;
  gfxDetect(s.graphDriver, s.graphMode);
  gfxStart(s.graphDriver, s.graphMode, s.driverDir);
  s.screenMaxX = gfxMaxX();
  s.screenMaxY = gfxMaxY();
  std::uint16_t xAsp = 0;
  std::uint16_t yAsp = 0;
  gfxAspectRatio(xAsp, yAsp);
  s.screenAspect = static_cast<Real>(xAsp) / static_cast<Real>(yAsp);
  s.screenMaxColour = gfxMaxColour();
  clearDevices();
}

namespace {

std::int16_t inset(std::int16_t max, int by) {
  return static_cast<std::int16_t>(max - by);
}

}  // namespace

// The end marker, a square with both diagonals in the lower right corner, is the screen's sign
// that the plot is complete; the plotter gets its end sequence instead.
void finishPlot() {
  plotterEnd();
  drawEndMarker();
  waitForKey();
  closeDevices();
}

void drawEndMarker() {
  const PlotState& s = plotState;
  const std::int16_t x10 = inset(s.screenMaxX, 10);
  const std::int16_t x30 = inset(s.screenMaxX, 30);
  const std::int16_t y10 = inset(s.screenMaxY, 10);
  const std::int16_t y30 = inset(s.screenMaxY, 30);
  // A square with both diagonals; the device colour only: penColour keeps its value.
  endMarkerOnDevices({{{{x10, y10}, {x10, y30}},
                       {{x10, y30}, {x30, y30}},
                       {{x30, y30}, {x30, y10}},
                       {{x30, y10}, {x10, y10}},
                       {{x10, y10}, {x30, y30}},
                       {{x30, y10}, {x10, y30}}}},
                     8);
}

// Keys pressed while the plot was drawn are thrown away: only a key pressed after the plot is
// complete ends the wait. Between two looks the platform blocks until a key source has something,
// so the wait costs no processor time.
void waitForKey() {
  while (keyWaiting())
    keyRead();
  while (!keyWaiting())
    keyAwait();
  keyRead();
}
