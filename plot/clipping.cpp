// Region codes and the segment clipper.
#include <cstdint>

#include "plot/plot.h"

void outcode(Real x, Real y, std::uint8_t& code, WorldRect window) {
  code = 0;
  if (y > window.ymax) {
    code = outcodeAbove;
  } else if (y < window.ymin) {
    code = outcodeBelow;
  }
  if (x > window.xmax) {
    code += outcodeRight;
  } else if (x < window.xmin) {
    code += outcodeLeft;
  }
}

namespace {

// Where the line through (x1, y1) and (x2, y2) meets the edge of the first bit of code, taken in
// the order above, below, right, left.
Vec2 edgePoint(std::uint8_t code, Real x1, Real y1, Real x2, Real y2, const WorldRect& w) {
  if (code & outcodeAbove)
    return {((x2 - x1) * (w.ymax - y1)) / (y2 - y1) + x1, w.ymax};
  if (code & outcodeBelow)
    return {((x2 - x1) * (w.ymin - y1)) / (y2 - y1) + x1, w.ymin};
  if (code & outcodeRight)
    return {w.xmax, ((y2 - y1) * (w.xmax - x1)) / (x2 - x1) + y1};
  return {w.xmin, ((y2 - y1) * (w.xmin - x1)) / (x2 - x1) + y1};
}

Real clampTo(Real v, Real lo, Real hi) {
  if (v < lo)
    return lo;
  if (v > hi)
    return hi;
  return v;
}

}  // namespace

// Every intersection is computed from the end points as they were passed in, so the line never
// drifts, and the first end point is moved until it is inside before the second is touched: a
// rejected segment keeps its second end point.
//
// Each move clears the bit it works on, and an end point needs at most one move per axis: onto the
// top or bottom edge, then onto the left or right edge, or the other way round. Only rounding can
// ask for a third move, when the segment passes within rounding distance of a corner: the point
// computed on one edge lies a hair beyond the neighbouring edge and the point computed on that
// edge a hair beyond the first, for ever. Such an end point lies at the corner up to rounding, so
// its third move puts it there: both coordinates are clamped into the window. Then the segment is
// visible exactly when the other end point reaches the window too. Each end point is moved at
// most three times, so the loop always ends.
void clipSegment(Vec2& p1, Vec2& p2, WorldRect window, bool& visible) {
  const Real x1 = p1.x;
  const Real y1 = p1.y;
  const Real x2 = p2.x;
  const Real y2 = p2.y;

  visible = true;
  std::uint8_t c1 = 0;
  std::uint8_t c2 = 0;
  outcode(p1.x, p1.y, c1, window);
  outcode(p2.x, p2.y, c2, window);
  int moves1 = 0;
  int moves2 = 0;

  for (;;) {
    if (c1 == 0 && c2 == 0)
      return;
    if ((c1 & c2) != 0) {
      visible = false;
      return;
    }
    const bool first = c1 != 0;
    Vec2& p = first ? p1 : p2;
    std::uint8_t& c = first ? c1 : c2;
    int& moves = first ? moves1 : moves2;

    if (moves < 2) {
      p = edgePoint(c, x1, y1, x2, y2, window);
      ++moves;
      outcode(p.x, p.y, c, window);
      continue;
    }
    p = {clampTo(p.x, window.xmin, window.xmax), clampTo(p.y, window.ymin, window.ymax)};
    outcode(p.x, p.y, c, window);
    if (c != 0) {  // only a window with xmin > xmax or ymin > ymax has no point to clamp to
      visible = false;
      return;
    }
  }
}
