// The built-in scene, and its drawing: the line as one clipped segment, the circle as a closed
// polygon of chords.
#include <array>

#include "platform/numbers/trig_table.h"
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

namespace {

// Written out to more digits than the format holds so that the compiler rounds it once, to the
// nearest extended value; 2 * acosl(-1) need not land there.
constexpr Real fullTurn = 6.283185307179586476925286766559_r;

// The scene's circle: every run draws it with the same chords, at the same angles.
constexpr std::int16_t fullTurnChords = 80;

struct CosSin {
  Real cos;
  Real sin;
};

// The cosine and sine of each angle of the scene's circle, made by the compiler as drawCircle
// makes them at run time: the angle t = i (2 pi / 80) + 0, then realCos and realSin of it.
constexpr std::array<CosSin, fullTurnChords + 1> fullTurnAngles = [] {
  std::array<CosSin, fullTurnChords + 1> table{};
  const Real step = (fullTurn - 0) / static_cast<Real>(fullTurnChords);
  for (int i = 0; i <= fullTurnChords; ++i) {
    const Real t = (static_cast<Real>(i) * step) + 0;
    table[static_cast<std::size_t>(i)] = {realCosAtCompileTime(t), realSinAtCompileTime(t)};
  }
  return table;
}();

// The point of an angle from its cosine and sine, in circlePoint's order of operations.
void pointFrom(Circle2 circle, const CosSin& angle, Vec2& p) {
  p.x = (angle.cos * circle.radius) + circle.centre.x;
  p.y = (angle.sin * circle.radius) + circle.centre.y;
}

}  // namespace

const Real twoPi = fullTurn;

void fullTurnCosSin(int i, Real& cos, Real& sin) {
  cos = fullTurnAngles[static_cast<std::size_t>(i)].cos;
  sin = fullTurnAngles[static_cast<std::size_t>(i)].sin;
}

void circlePoint(Circle2 circle, Real t, Real& x, Real& y) {
  x = (realCos(t) * circle.radius) + circle.centre.x;
  y = (realSin(t) * circle.radius) + circle.centre.y;
}

void drawCircle(Circle2 circle, Real start, Real end, std::int16_t n) {
  // The scene's own circle takes its angles' cosines and sines from the table: the same values,
  // without 162 evaluations of the series at every run.
  if (start == 0 && end == fullTurn && n == fullTurnChords) {
    Vec2 p;
    pointFrom(circle, fullTurnAngles[0], p);
    worldMoveTo(p);
    for (const CosSin& angle : fullTurnAngles) {
      pointFrom(circle, angle, p);
      worldLine(plotState.currentPoint, p, plotState.penColour);
    }
    return;
  }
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
