// The door to both devices, and the plotter copy's set-up and end.
#include "plot/devices.h"

#include "platform/runtime/runtime.h"
#include "platform/screen/graphics.h"
#include "plot/plotter/plotter.h"

// While the copy is off, worldToDevice leaves the plotter half unwritten, so read it only inside
// onPlotter, as the functions below do.
DevicePoints toDevices(Vec2 p) {
  DevicePoints points;
  worldToDevice(p, points.screen, points.plotter);
  return points;
}

void moveOnDevices(DevicePoints to) {
  screenMoveTo(to.screen);
  onPlotter([&] { penUpMove(to.plotter); });
}

void drawOnDevices(DevicePoints to, std::int16_t colour) {
  screenLineTo(to.screen, colour);
  onPlotter([&] { penDownMove(to.plotter, colour); });
}

// Passes both ends to gfxLine because screenLineTo would carry the screen position along to the
// second point.
void lineOnDevices(DevicePoints from, DevicePoints to, std::int16_t colour) {
  fpuWait();
  gfxSetColour(colour);
  gfxLine(from.screen.x, from.screen.y, to.screen.x, to.screen.y);
  onPlotter([&] {
    penUpMove(from.plotter);
    penDownMove(to.plotter, colour);
  });
}

// The reset comes first, since it would otherwise undo the set-up.
void plotterStart() {
  onPlotter([] {
    plotterReset();
    plotterSetUp();
  });
}

void plotterInit() {
  onPlotter(plotterSetUp);
}

void plotterEnd() {
  onPlotter(plotterEndSequence);
}
