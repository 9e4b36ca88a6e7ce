// The frame around the world window, the axes and the tick marks.
#include "plot/plot.h"
#include "plot/plotter/plotter.h"

namespace {

// One stroke in penColour. Both ends only go through worldToDevice, so a stroke that leaves the
// world window is squeezed onto its edge rather than cut.
void stroke(Vec2 from, Vec2 to) {
  PlotState& s = plotState;
  DevicePoint screen;
  DevicePoint plotter;
  worldToDevice(from, screen, plotter);
  screenMoveTo(screen);
  if (s.plotOutputOn)
    penUpMove(plotter);
  worldToDevice(to, screen, plotter);
  screenLineTo(screen, s.penColour);
  if (s.plotOutputOn)
    penDownMove(plotter, s.penColour);
}

}  // namespace

void drawWorldFrame() {
  PlotState& s = plotState;
  s.penColour = 8;
  if (s.plotOutputOn)
    plotterThinPen();
  worldRect(s.world, s.penColour);
  if (s.plotOutputOn)
    plotterDefaultPen();
}

void drawAxes() {
  PlotState& s = plotState;
  if (s.plotOutputOn)
    plotterThinPen();
  s.penColour = 8;
  stroke({s.world.xmin, 0}, {s.world.xmax, 0});
  stroke({0, s.world.ymin}, {0, s.world.ymax});
  if (s.plotOutputOn)
    plotterDefaultPen();
}

// Ticks stand at whole multiples of the spacings from the world origin, counted outwards from 0 in
// both directions, so the ticks at the origin are drawn twice on each axis. The margin keeps them
// off the window's edges; the downward minor y ticks keep the minor half length off the lower
// edge instead.
void drawTicks(Real48 tickHalfLength, Real48 minorSpacing, Real48 majorSpacing) {
  PlotState& s = plotState;
  if (s.plotOutputOn)
    plotterThinPen();

  const Real48 tickMargin(0.001L);
  const Real48 minorHalf(tickHalfLength.toReal() * Real48(1.0L / 3.0L).toReal());
  s.penColour = 7;

  const Real major = tickHalfLength.toReal();
  const Real minor = minorHalf.toReal();
  const Real majorStep = majorSpacing.toReal();
  const Real minorStep = minorSpacing.toReal();
  const Real margin = tickMargin.toReal();
  const WorldRect w = s.world;

  for (Real x = 0; x < w.xmax - margin; x = x + majorStep)
    stroke({x, -major}, {x, major});
  for (Real x = 0; x < w.xmax - margin; x = x + minorStep)
    stroke({x, -minor}, {x, minor});
  for (Real x = 0; x > w.xmin + margin; x = x - majorStep)
    stroke({x, -major}, {x, major});
  for (Real x = 0; x > w.xmin + margin; x = x - minorStep)
    stroke({x, -minor}, {x, minor});
  for (Real y = 0; y < w.ymax - margin; y = y + majorStep)
    stroke({-major, y}, {major, y});
  for (Real y = 0; y < w.ymax - margin; y = y + minorStep)
    stroke({-minor, y}, {minor, y});
  for (Real y = 0; y > w.ymin + margin; y = y - majorStep)
    stroke({-major, y}, {major, y});
  for (Real y = 0; y > w.ymin + minor; y = y - minorStep)
    stroke({-minor, y}, {minor, y});

  if (s.plotOutputOn)
    plotterDefaultPen();
  s.penColour = 15;  // the scene's circle is drawn in this colour
}
