// The world drawing primitives and the screen operations beneath them.
#include "platform/runtime/runtime.h"
#include "platform/screen/graphics.h"
#include "plot/devices.h"
#include "plot/plot.h"

void screenMoveTo(DevicePoint point) {
  fpuWait();
  gfxMoveTo(point.x, point.y);
}

void screenLineTo(DevicePoint point, std::int16_t colour) {
  fpuWait();
  gfxSetColour(colour);
  gfxLineTo(point.x, point.y);
}

// Counter-clockwise on the screen's picture of the world, from the lower-left corner; the colour
// is set again before each side.
void screenRect(DeviceRect rect, std::int16_t colour) {
  screenMoveTo({rect.left, rect.bottom});
  screenLineTo({rect.right, rect.bottom}, colour);
  screenLineTo({rect.right, rect.top}, colour);
  screenLineTo({rect.left, rect.top}, colour);
  screenLineTo({rect.left, rect.bottom}, colour);
}

// The device position goes to the point as clamped into the world window, but the current point
// keeps the point itself, so a chain of chords that leaves the window goes on from where it is.
void worldMoveTo(Vec2 p) {
  moveOnDevices(toDevices(p));
  plotState.currentPoint = p;
}

// The screen position stays where the last move put it.
void worldLine(Vec2 p, Vec2 q, std::int16_t colour) {
  PlotState& s = plotState;
  Vec2 from = p;
  Vec2 to = q;
  clipSegment(from, to, s.clipWindow, s.segmentVisible);
  if (s.segmentVisible) {
    const DevicePoints a = toDevices(from);
    const DevicePoints b = toDevices(to);
    lineOnDevices(a, b, colour);
  }
  s.currentPoint = to;
}

// Not clipped: each corner is only clamped into the world window, so a rectangle beyond the
// window collapses onto its nearest edge or corner and is still drawn.
void worldRect(WorldRect rect, std::int16_t colour) {
  const DevicePoints low = toDevices({rect.xmin, rect.ymin});
  const DevicePoints high = toDevices({rect.xmax, rect.ymax});
  rectOnDevices(low, high, colour);
}
