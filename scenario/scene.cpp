// The built-in scene, and its drawing: the line as one clipped segment, the circle as a closed
// polygon of chords.
#include "plot/plot.h"
#include "scenario/scenario.h"

Scene builtInScene() {
  Scene scene;
  scene.line.base.x = -3.99999999_r;
  scene.line.base.y = -2;
  scene.line.dir.x = 0;
  scene.line.dir.y = 1;
  scene.circle.centre.x = 6;
  scene.circle.centre.y = 0;
  scene.circle.radius = 10;
  scene.cmPerUnit = 0.5;
  scene.world.xmin = -20;
  scene.world.ymin = -20;
  return scene;
}

// Written out to more digits than the format holds so that the compiler rounds it once, to the
// nearest extended value; 2 * acosl(-1) need not land there.
const Real twoPi = 6.283185307179586476925286766559_r;

void circlePoint(Circle2 circle, Real t, Real& x, Real& y) {
  x = (realCos(t) * circle.radius) + circle.centre.x;
  y = (realSin(t) * circle.radius) + circle.centre.y;
}

void drawCircle(Circle2 circle, Real start, Real end, std::int16_t n) {
  // With no chords asked for there is no step to divide out: the single pass below then draws the
  // start point alone, at angle start.
  Real step = 0;
  if (n != 0)
    step = (end - start) / static_cast<Real>(n);
  Vec2 p;
  circlePoint(circle, start, p.x, p.y);
  worldMoveTo(p);
  if (n < 0)
    return;
  // n + 1 passes: the first draws the start point onto itself, the last ends at the end angle.
  // Each angle comes from i afresh, so rounding does not pile up along the way.
  for (int i = 0; i <= n; ++i) {
    Real t = (static_cast<Real>(i) * step) + start;
    circlePoint(circle, t, p.x, p.y);
    worldLine(plotState.currentPoint, p, plotState.penColour);
  }
}

void drawScene() {
  Vec2 pa;
  Vec2 pb;
  linePoint(line, -200, pa);
  linePoint(line, 200, pb);
  worldLine(pa, pb, 2);
  // The ticks leave the pen white, and the circle is drawn with it.
  drawCircle(circle, 0, twoPi, 80);
}
