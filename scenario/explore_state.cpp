// The exploration as values: the step from one state to the next, the handles' geometry and the
// frame with the handles over it.
#include "scenario/explore_state.h"

#include <algorithm>

#include "plot/overlay.h"
#include "plot/plot.h"

const Real exploreLimit = 1.0e12;

namespace {

// The handles: small squares in yellow, a colour the scene never uses (the line is green, the
// circle and report white, frame, axes and ticks grey); the one under the pointer framed in light
// red, another colour of its own.
constexpr std::int16_t handleColour = 14;
constexpr std::int16_t pointedColour = 12;
constexpr int handleSize = 3;    // pixels from the middle to the side
constexpr int pointedSize = 5;   // the frame of the one under the pointer
constexpr int grabDistance = 6;  // a press this near a handle takes it
// The direction handle stands this many pixels from the line's point, along the line.
constexpr Real directionReach = 40;

// World units in one pixel of the screen: the arrow keys' step.
Real pixelWorld() {
  return Real{1} / plotState.screenMap.scaleX;
}

Real length(Vec2 v) {
  return realSqrt(v.x * v.x + v.y * v.y);
}

bool withinLimit(Real x) {
  return realAbs(x) <= exploreLimit;
}

// A scene the run draws and a command line gives: every number within the limit, a direction that
// scales to length 1 (one of its parts at least 0.001 in size, as --line asks), a radius above 0.
bool drawable(const Scene& s) {
  for (Real x : {s.line.base.x, s.line.base.y, s.line.dir.x, s.line.dir.y, s.circle.centre.x,
                 s.circle.centre.y, s.circle.radius}) {
    if (!withinLimit(x))
      return false;
  }
  const bool direction = realAbs(s.line.dir.x) >= 0.001_r || realAbs(s.line.dir.y) >= 0.001_r;
  return direction && s.circle.radius > 0;
}

DevicePoint onScreen(Vec2 p) {
  DevicePoint screen{};
  DevicePoint plotter{};
  worldToDevice(p, screen, plotter);
  return screen;
}

Vec2 inWorld(int x, int y) {
  const AxisMap& m = plotState.screenMap;
  return Vec2{(static_cast<Real>(x) - m.offsetX) / m.scaleX,
              (m.offsetY - static_cast<Real>(y)) / m.scaleY};
}

void drawHandles(const Exploration& ex) {
  for (int h = 0; h < handleCount; ++h) {
    const DevicePoint c = onScreen(handlePoint(ex.scene, static_cast<Handle>(h)));
    if (h == ex.selected)
      overlayFilledSquare(c, handleSize, handleColour);
    else
      overlaySquare(c, handleSize, handleColour);
    if (h == ex.pointed)
      overlaySquare(c, pointedSize, pointedColour);
  }
}

// The handle nearest the screen point within grabbing distance (at least the pointer's own
// precision: a terminal's cell spans several pixels), -1 for none.
int handleAt(const Scene& scene, int x, int y, int precision) {
  const int reach = std::max(grabDistance, precision);
  int found = -1;
  int best = reach * reach + 1;
  for (int h = 0; h < handleCount; ++h) {
    const DevicePoint c = onScreen(handlePoint(scene, static_cast<Handle>(h)));
    const int d = (c.x - x) * (c.x - x) + (c.y - y) * (c.y - y);
    if (d < best) {
      best = d;
      found = h;
    }
  }
  return found;
}

void key(Exploration& ex, const InputEvent& e, ExploreStep& step) {
  Real unit = pixelWorld();
  if ((e.modifiers & modShift) != 0)
    unit = unit * 10;
  if ((e.modifiers & (modAlt | modCtrl)) != 0)
    unit = unit / 100;
  const Handle selected = static_cast<Handle>(ex.selected);
  if (e.code == 0) {
    Real dx = 0;
    Real dy = 0;
    switch (e.scan) {
      case scanUp:
        dy = unit;
        break;
      case scanDown:
        dy = -unit;
        break;
      case scanLeft:
        dx = -unit;
        break;
      case scanRight:
        dx = unit;
        break;
      default:
        return;
    }
    step.changed = moveHandle(ex.scene, selected, dx, dy);
    return;
  }
  switch (e.code) {
    case keyTab:
      ex.selected =
          (ex.selected + ((e.modifiers & modShift) != 0 ? handleCount - 1 : 1)) % handleCount;
      step.changed = true;
      break;
    case '+':
      step.changed = moveHandle(ex.scene, Handle::radius, unit, 0);
      break;
    case '-':
      step.changed = moveHandle(ex.scene, Handle::radius, -unit, 0);
      break;
    case 'r':
    case 'R':
      step.changed = !sameScene(ex.scene, ex.start);
      ex.scene = ex.start;
      break;
    case 'p':
    case 'P':
      step.plot = true;
      break;
    case 'q':
    case keyEsc:
    case keyCtrlC:
      step.ended = true;
      break;
    default:
      break;
  }
}

void pointer(Exploration& ex, const InputEvent& e, ExploreStep& step) {
  const int under = ex.dragged >= 0 ? ex.dragged : handleAt(ex.scene, e.x, e.y, e.precision);
  switch (e.kind) {
    case InputEvent::Kind::press:
      if (e.button == 1 && under >= 0) {
        ex.dragged = under;
        step.changed = ex.selected != under;
        ex.selected = under;
      }
      break;
    case InputEvent::Kind::release:
      ex.dragged = -1;
      break;
    default:  // motion
      if (ex.dragged >= 0 && e.button == 1)
        step.changed = putHandle(ex.scene, static_cast<Handle>(ex.dragged), inWorld(e.x, e.y));
      break;
  }
  const int now = ex.dragged >= 0 ? ex.dragged : handleAt(ex.scene, e.x, e.y, e.precision);
  step.changed |= now != ex.pointed;
  ex.pointed = now;
}

}  // namespace

Exploration startExploring(const Scene& scene) {
  Exploration ex;
  ex.start = scene;
  ex.scene = scene;
  return ex;
}

ExploreStep exploreStep(Exploration& ex, const InputEvent& e) {
  ExploreStep step;
  switch (e.kind) {
    case InputEvent::Kind::key:
      key(ex, e, step);
      break;
    case InputEvent::Kind::press:
    case InputEvent::Kind::release:
    case InputEvent::Kind::motion:
      pointer(ex, e, step);
      break;
    case InputEvent::Kind::end:
      step.ended = true;
      break;
    case InputEvent::Kind::interrupt:
      step.ended = true;
      step.interrupted = true;
      break;
    default:
      break;  // what the exploration has no use for: a sequence of no meaning (F13, a focus report)
  }
  return step;
}

void drawExploration(const Exploration& ex, bool plotterCopy, bool overlays) {
  drawSceneFrame(ex.scene, plotterCopy);
  if (overlays)
    drawHandles(ex);
}

Vec2 handlePoint(const Scene& s, Handle handle) {
  switch (handle) {
    case Handle::linePoint:
      return s.line.base;
    case Handle::lineDirection: {
      const Real reach = directionReach * pixelWorld() / length(s.line.dir);
      return Vec2{s.line.base.x + s.line.dir.x * reach, s.line.base.y + s.line.dir.y * reach};
    }
    case Handle::centre:
      return s.circle.centre;
    case Handle::radius:
      return Vec2{s.circle.centre.x + s.circle.radius, s.circle.centre.y};
  }
  return s.line.base;
}

bool putHandle(Scene& scene, Handle handle, Vec2 p) {
  Scene next = scene;
  switch (handle) {
    case Handle::linePoint:
      next.line.base = p;
      break;
    case Handle::lineDirection: {
      // Towards the handle, of length 1 whatever the scale: the handle's own distance from the
      // point is only where it is drawn.
      const Vec2 d{p.x - scene.line.base.x, p.y - scene.line.base.y};
      const Real n = length(d);
      if (!(n > 0))
        return false;
      next.line.dir = Vec2{d.x / n, d.y / n};
      break;
    }
    case Handle::centre:
      next.circle.centre = p;
      break;
    case Handle::radius:
      next.circle.radius = length(Vec2{p.x - scene.circle.centre.x, p.y - scene.circle.centre.y});
      break;
  }
  if (!withinLimit(p.x) || !withinLimit(p.y) || !drawable(next) || sameScene(next, scene))
    return false;
  scene = next;
  return true;
}

bool moveHandle(Scene& scene, Handle handle, Real dx, Real dy) {
  if (handle == Handle::radius) {
    Scene next = scene;
    next.circle.radius = scene.circle.radius + dx + dy;
    if (!drawable(next) || sameScene(next, scene))
      return false;
    scene = next;
    return true;
  }
  if (handle == Handle::linePoint || handle == Handle::centre) {
    Scene next = scene;
    Vec2& p = handle == Handle::linePoint ? next.line.base : next.circle.centre;
    p = Vec2{p.x + dx, p.y + dy};
    if (!drawable(next) || sameScene(next, scene))
      return false;
    scene = next;
    return true;
  }
  const Vec2 at = handlePoint(scene, handle);
  return putHandle(scene, handle, Vec2{at.x + dx, at.y + dy});
}

bool sameScene(const Scene& a, const Scene& b) {
  return a.line.base.x == b.line.base.x && a.line.base.y == b.line.base.y &&
         a.line.dir.x == b.line.dir.x && a.line.dir.y == b.line.dir.y &&
         a.circle.centre.x == b.circle.centre.x && a.circle.centre.y == b.circle.centre.y &&
         a.circle.radius == b.circle.radius && a.cmPerUnit == b.cmPerUnit &&
         a.world.xmin == b.world.xmin && a.world.ymin == b.world.ymin;
}
