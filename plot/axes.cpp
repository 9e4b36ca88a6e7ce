// The frame around the world window, the axes and the tick marks.
#include "plot/devices.h"
#include "plot/plot.h"

namespace {

// One stroke in penColour. Both ends only go through worldToDevice, so a stroke that leaves the
// world window is squeezed onto its edge rather than cut.
void stroke(Vec2 from, Vec2 to) {
  moveOnDevices(toDevices(from));
  drawOnDevices(toDevices(to), plotState.penColour);
}

enum class Direction { up, down };
constexpr Direction up = Direction::up;
constexpr Direction down = Direction::down;

// One run of ticks: from 0 while the value stays short of `limit` (below it up, above it down), the
// spacing added (up) or subtracted (down) after each tick. A spacing that does not carry the
// running value onwards (zero, negative, not a number, or too small to change it) ends the run
// after its tick at 0 instead of drawing there for ever.
template <typename Draw>
void tickLoop(Real spacing, Direction direction, Real limit, Draw draw) {
  for (Real v = 0; direction == up ? v < limit : v > limit;) {
    draw(v);
    const Real next = direction == up ? v + spacing : v - spacing;
    if (direction == up ? !(next > v) : !(next < v))
      return;
    v = next;
  }
}

}  // namespace

void drawWorldFrame() {
  PlotState& s = plotState;
  s.penColour = 8;
  thinPenOnDevices();
  worldRect(s.world, s.penColour);
  defaultPenOnDevices();
}

void drawAxes() {
  PlotState& s = plotState;
  thinPenOnDevices();
  s.penColour = 8;
  stroke({s.world.xmin, 0}, {s.world.xmax, 0});
  stroke({0, s.world.ymin}, {0, s.world.ymax});
  defaultPenOnDevices();
}

// Ticks stand at whole multiples of the spacings from the world origin, counted outwards from 0 in
// both directions, so the ticks at the origin are drawn twice on each axis. The margin keeps them
// off the window's edges; the downward minor y ticks keep the minor half length off the lower
// edge instead.
void drawTicks(Real48 tickHalfLength, Real48 minorSpacing, Real48 majorSpacing) {
  PlotState& s = plotState;
  thinPenOnDevices();

  const Real48 tickMargin(0.001_r);
  const Real48 minorHalf(tickHalfLength.toReal() * Real48(Real{1} / 3).toReal());
  s.penColour = 7;

  const Real major = tickHalfLength.toReal();
  const Real minor = minorHalf.toReal();
  const Real majorStep = majorSpacing.toReal();
  const Real minorStep = minorSpacing.toReal();
  const Real margin = tickMargin.toReal();
  const WorldRect w = s.world;

  const auto xTick = [](Real half) { return [half](Real x) { stroke({x, -half}, {x, half}); }; };
  const auto yTick = [](Real half) { return [half](Real y) { stroke({-half, y}, {half, y}); }; };
  tickLoop(majorStep, up, w.xmax - margin, xTick(major));
  tickLoop(minorStep, up, w.xmax - margin, xTick(minor));
  tickLoop(majorStep, down, w.xmin + margin, xTick(major));
  tickLoop(minorStep, down, w.xmin + margin, xTick(minor));
  tickLoop(majorStep, up, w.ymax - margin, yTick(major));
  tickLoop(minorStep, up, w.ymax - margin, yTick(minor));
  tickLoop(majorStep, down, w.ymin + margin, yTick(major));
  tickLoop(minorStep, down, w.ymin + minor, yTick(minor));

  defaultPenOnDevices();
  s.penColour = 15;  // the scene's circle is drawn in this colour
}
