// World to device: the screen and plotter mappings, fitted to the world window, and the mapping of
// one world point.
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/runtime/runtime.h"
#include "plot/devices.h"
#include "plot/plot.h"

namespace {

constexpr int overflow = 205;
constexpr int invalidOperation = 207;

// Truncation toward zero to a 32-bit integer. A value beyond the 32-bit range (a world corner far
// from the origin at a large scale) has no device coordinate: it ends the run with the overflow
// error rather than giving a coordinate that lies somewhere else; a NaN is an invalid operation.
// Inline in every mapping: a call would take the ten-byte value through memory at every point.
[[gnu::always_inline]] inline std::int32_t truncate32(Real x) {
  const Real upper = 2147483648.0;  // 2^31
  // Truncation gives a 32-bit value for (-2^31 - 1, 2^31) only. Near either end the conversion
  // might round past it, so the end values are given here.
#if defined(SCHNITT_REAL_IN_SOFTWARE)
  if (realIsNaN(x))
    runError(invalidOperation);
  if (x >= upper || x <= -upper - 1)
    runError(overflow);
#else
  // Two quiet comparisons, which raise nothing for a NaN and are false for it: the unit's look at
  // the value (whose status word the next instruction waits for) is taken only outside the range.
  if (!(__builtin_isless(x, upper) && __builtin_isgreater(x, -upper - 1))) [[unlikely]] {
    if (realIsNaN(x))
      runError(invalidOperation);
    runError(overflow);
  }
#endif
  if (x >= upper - 1)
    return std::numeric_limits<std::int32_t>::max();
  if (x <= -upper)
    return std::numeric_limits<std::int32_t>::min();
  return realTruncate32(x);
}

// A 16-bit device coordinate plus or minus a 32-bit integer, in 32-bit arithmetic that wraps.
std::int32_t add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(a) + b);
}
std::int32_t sub32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(a) - b);
}

// A 32-bit result as a 16-bit device coordinate. One that does not fit would keep only its low 16
// bits and land somewhere else on the device: the overflow error instead.
std::int16_t low16(std::int32_t v) {
  if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
    runError(overflow);
  return static_cast<std::int16_t>(v);
}

// A 16-bit difference of two device coordinates, as a real; it wraps as the 16-bit field does.
Real difference16(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(a - b);
}

}  // namespace

void computeMappings() {
  fitMapsOnDevices();
}

// The aspect of square plotter units is 1, and a product or quotient with 1 is exact: both
// devices get the very bits they would get from a fit of their own.
void fitMap(DeviceRect view, Real aspect, bool yUp, AxisMap& map, DeviceRect& fit) {
  PlotState& s = plotState;
  s.world.xmax = s.worldWidth + s.world.xmin;
  s.world.ymax = s.worldHeight + s.world.ymin;

  const Real w = difference16(view.right, view.left);
  const Real h = yUp ? difference16(view.top, view.bottom) : difference16(view.bottom, view.top);

  const Real viewRatio = (w / h) * aspect;
  if (viewRatio >= s.worldWidth / s.worldHeight) {
    // The view is relatively wider than the world window: fill its height, centre across.
    map.scaleY = h / s.worldHeight;
    map.scaleX = map.scaleY / aspect;
    const std::int32_t margin = truncate32((w - map.scaleX * s.worldWidth) / 2);
    fit = {low16(add32(view.left, margin)), view.bottom, low16(sub32(view.right, margin)),
           view.top};
  } else {
    // Relatively taller: fill its width, centre from the bottom and the top edge inwards.
    map.scaleX = w / s.worldWidth;
    map.scaleY = map.scaleX * aspect;
    const std::int32_t margin = truncate32((h - map.scaleY * s.worldHeight) / 2);
    if (yUp)
      fit = {view.left, low16(add32(view.bottom, margin)), view.right,
             low16(sub32(view.top, margin))};
    else
      fit = {view.left, low16(sub32(view.bottom, margin)), view.right,
             low16(add32(view.top, margin))};
  }
  map.offsetX = add32(fit.left, truncate32((-s.world.xmin) * map.scaleX));
  const std::int32_t originY = truncate32((-s.world.ymin) * map.scaleY);
  map.offsetY = yUp ? add32(fit.bottom, originY) : sub32(fit.bottom, originY);
}

namespace {

// A point's screen coordinates before their truncation: the pixel's centre rounds to it.
[[gnu::always_inline]] inline Real screenX(const AxisMap& m, Real x) {
  return (m.scaleX * x + m.offsetX) + 0.5;
}
[[gnu::always_inline]] inline Real screenY(const AxisMap& m, Real y) {
  return (m.offsetY - m.scaleY * y) + 0.5;
}

// The world window whose every point the screen map takes onto the screen without a fault.
struct CleanWindow {
  bool any = false;
  WorldRect world;
};
CleanWindow screenClean;

// Each coordinate's map is a product and two sums, each rounded to nearest: monotonic in the
// coordinate. Where both ends of the window land on 16-bit coordinates, so does every point
// between them (each check of the mapping is of a range). The ends are worked out only where
// nothing can overflow or be no number, so that the look itself raises nothing.
CleanWindow cleanWindow(const AxisMap& m, const WorldRect& w) {
  const Real far = realFromBits({1ull << 63, 16383 + 8000});  // 2^8000: squares stay finite
  for (const Real v : {m.scaleX, m.scaleY, m.offsetX, m.offsetY, w.xmin, w.xmax, w.ymin, w.ymax}) {
    if (realIsNaN(v) || !(realAbs(v) < far))
      return {};
  }
  // A coordinate truncated within the 16-bit range lies in (-32769, 32768).
  const auto onScreen = [](Real r) { return r > -32769 && r < 32768; };
  if (!onScreen(screenX(m, w.xmin)) || !onScreen(screenX(m, w.xmax)) ||
      !onScreen(screenY(m, w.ymin)) || !onScreen(screenY(m, w.ymax)))
    return {};
  return {true, w};
}

}  // namespace

void fitScreenMap() {
  PlotState& s = plotState;
  screenClean = {};
  fitMap(s.screenView, s.screenAspect, false, s.screenMap, s.screenFit);
  screenClean = cleanWindow(s.screenMap, s.world);
}

bool screenImageCannotFault(const Vec2& p) {
  const WorldRect& w = screenClean.world;
#if defined(SCHNITT_REAL_IN_SOFTWARE)
  return screenClean.any && !realIsNaN(p.x) && !realIsNaN(p.y) && p.x >= w.xmin && p.x <= w.xmax &&
         p.y >= w.ymin && p.y <= w.ymax;
#else
  // Quiet comparisons: false for a NaN, and nothing raised.
  return screenClean.any && __builtin_isgreaterequal(p.x, w.xmin) &&
         __builtin_islessequal(p.x, w.xmax) && __builtin_isgreaterequal(p.y, w.ymin) &&
         __builtin_islessequal(p.y, w.ymax);
#endif
}

void fitPlotterMap() {
  PlotState& s = plotState;
  fitMap(s.plotterView, 1, true, s.plotterMap, s.plotterFit);
}

// The screen rounds by adding one half before truncating; the plotter only truncates.
DevicePoint screenImage(const Vec2& p) {
  const AxisMap& m = plotState.screenMap;
  return {low16(truncate32(screenX(m, p.x))), low16(truncate32(screenY(m, p.y)))};
}

DevicePoint plotterImage(const Vec2& p) {
  const AxisMap& m = plotState.plotterMap;
  return {low16(truncate32(m.scaleX * p.x + m.offsetX)),
          low16(truncate32(m.scaleY * p.y + m.offsetY))};
}

namespace {

// Clamped to the world window itself, coordinate by coordinate; a point on an edge stays put.
Vec2 clampedToWorld(Vec2 p) {
  const WorldRect& w = plotState.world;
  if (p.x < w.xmin)
    p.x = w.xmin;
  if (p.x > w.xmax)
    p.x = w.xmax;
  if (p.y < w.ymin)
    p.y = w.ymin;
  if (p.y > w.ymax)
    p.y = w.ymax;
  return p;
}

}  // namespace

namespace {

// The same bits in each limit: nothing has moved the window since the screen map's fit.
bool sameWindow(const WorldRect& a, const WorldRect& b) {
#if defined(SCHNITT_REAL_IN_SOFTWARE)
  const auto same = [](Real x, Real y) { return realBits(x) == realBits(y); };
#else
  const auto same = [](const Real& x, const Real& y) { return std::memcmp(&x, &y, 10) == 0; };
#endif
  return same(a.xmin, b.xmin) && same(a.ymin, b.ymin) && same(a.xmax, b.xmax) &&
         same(a.ymax, b.ymax);
}

bool isNumber(Real x) {
#if defined(SCHNITT_REAL_IN_SOFTWARE)
  return !realIsNaN(x);
#else
  return !__builtin_isunordered(x, x);  // a quiet comparison
#endif
}

}  // namespace

DevicePoints toDevices(Vec2 p) {
  DevicePoints points;
  // Where only the unseen screen maps points, a point that is a number lands in the world window
  // and its mapping cannot fault: there is nothing left to do for it.
  if (unseenScreenAlone() && !plotState.plotOutputOn && screenClean.any && isNumber(p.x) &&
      isNumber(p.y) && sameWindow(plotState.world, screenClean.world))
    return points;
  mapOnDevices(clampedToWorld(p), points);
  return points;
}

void worldToDevice(Vec2 p, DevicePoint& screen, DevicePoint& plotter) {
  DevicePoints points{screen, plotter};
  mapOnDevices(clampedToWorld(p), points);
  screen = points.screen;
  plotter = points.plotter;
}
