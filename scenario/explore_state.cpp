// The exploration as values: the step from one state to the next, the handles' geometry and the
// frame with the handles over it.
#include "scenario/explore_state.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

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
// The points found, the perpendicular and the keys: colours of their own as well.
constexpr std::int16_t pointColour = 13;
constexpr std::int16_t distanceColour = 11;
constexpr std::int16_t keysColour = 11;
constexpr int crossSize = 4;  // pixels from a point's middle to the cross's ends

// The names of the handles, in their order.
constexpr const char* handleNames[handleCount] = {"line point", "direction", "centre", "radius"};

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

DevicePoint shifted(DevicePoint p, int dx, int dy) {
  return DevicePoint{static_cast<std::int16_t>(p.x + dx), static_cast<std::int16_t>(p.y + dy)};
}

// The points the run found: a cross on each, so that the tangent's one point shows as well.
void drawPoints() {
  for (int i = 0; i < hitCount && i < 2; ++i) {
    const DevicePoint c = onScreen(i == 0 ? hit1 : hit2);
    overlayLine(shifted(c, -crossSize, -crossSize), shifted(c, crossSize, crossSize), pointColour);
    overlayLine(shifted(c, -crossSize, crossSize), shifted(c, crossSize, -crossSize), pointColour);
  }
}

// The perpendicular from the centre to the line as the run set them up (the direction of length
// 1), and its length delta beside its middle: in the run's extended arithmetic, the foot at the
// parameter (c - p) . d.
void drawDistance() {
  Vec2 toCentre;
  vecSub(circle.centre, line.base, toCentre);
  Real t = 0;
  vecDot(toCentre, line.dir, t);
  Vec2 foot;
  linePoint(line, t, foot);
  const Real delta = length(Vec2{circle.centre.x - foot.x, circle.centre.y - foot.y});
  const DevicePoint from = onScreen(circle.centre);
  const DevicePoint to = onScreen(foot);
  overlayLine(from, to, distanceColour);
  char text[48];
  std::snprintf(text, sizeof text, "delta = %.10Lg", static_cast<long double>(delta));
  const DevicePoint middle{static_cast<std::int16_t>((from.x + to.x) / 2),
                           static_cast<std::int16_t>((from.y + to.y) / 2)};
  overlayText(shifted(middle, 4, 4), text, distanceColour);
}

// The keys, in the picture's lower left, clear of the report above and the end marker.
void drawKeys() {
  constexpr int left = 48;
  constexpr int top = 340;
  for (int i = 0; i < exploreKeyCount; ++i)
    overlayText(DevicePoint{left, static_cast<std::int16_t>(top + 12 * i)}, exploreKeys[i],
                keysColour);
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
  const bool help = e.code == '?' || (e.code == 0 && e.scan == scanF1);
  if (ex.keys) {
    // The list goes with the next key, which does what it does as well.
    ex.keys = false;
    step.changed = true;
    if (help)
      return;
  } else if (help) {
    ex.keys = true;
    step.changed = true;
    return;
  }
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
    step.changed |= moveHandle(ex.scene, selected, dx, dy);
    return;
  }
  switch (e.code) {
    case keyTab:
      ex.selected =
          (ex.selected + ((e.modifiers & modShift) != 0 ? handleCount - 1 : 1)) % handleCount;
      step.changed = true;
      break;
    case '+':
      step.changed |= moveHandle(ex.scene, Handle::radius, unit, 0);
      break;
    case '-':
      step.changed |= moveHandle(ex.scene, Handle::radius, -unit, 0);
      break;
    case 'r':
    case 'R':
      step.changed |= !sameScene(ex.scene, ex.start);
      ex.scene = ex.start;
      break;
    case 'd':
    case 'D':
      ex.distance = !ex.distance;
      step.changed = true;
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
  if (!overlays)
    return;
  drawPoints();
  if (ex.distance)
    drawDistance();
  drawHandles(ex);
  if (ex.keys)
    drawKeys();
}

const char* const exploreKeys[] = {
    "Tab, Shift-Tab  the next, the previous handle",
    "arrows          move it a pixel (Shift: 10, Ctrl/Alt: 1/100)",
    "+ -             the radius larger, smaller",
    "r               back to the start",
    "p               the plotter copy of the scene",
    "d               the centre's distance from the line",
    "mouse           drag a handle",
    "Esc q Ctrl-C    end, the scene printed",
    "? F1            these keys; any key hides them",
};
const int exploreKeyCount = static_cast<int>(std::size(exploreKeys));

std::string exploreStatus(const Exploration& ex, bool forTitle) {
  const std::string selected = handleNames[ex.selected];
  if (forTitle)
    return selected + " - ? for keys";
  return selected + ": Tab next, arrows move, +/- radius, r reset, p plot, ? keys, Esc end";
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
