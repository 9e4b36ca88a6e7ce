// The segment clipper against windows and segments with many end points on, next to and just
// beyond the window's edges and corners, and lines through a corner.
//
// What must hold, with M the largest magnitude among the window's and the segment's coordinates
// and tol = 64 ulp(1) M (the clipper's intersection is a product, a quotient and two sums, each
// within half an ulp of its own magnitude, and none of these magnitudes exceeds a few M):
//   - clipSegment returns (a loop that does not end shows as a libFuzzer timeout, -timeout=2);
//   - outcode agrees with the four strict comparisons;
//   - a segment with both ends inside is visible and unchanged;
//   - a rejected segment keeps its second end point;
//   - a visible result lies in the window, up to one ulp of each edge; an end point that was
//     inside is unchanged and one that was outside now lies on an edge; both lie on the segment
//     (within tol of the line through the original ends, within tol of its extent), in order;
//   - the segment's part inside the window shrunk by tol on every side is covered by the result,
//     and a segment that has such a part is visible.
// The reference geometry is computed in 128-bit floating point, wide enough that its own rounding
// does not matter beside tol.
//
// The checks against the line and the segment's extent hold only while no intermediate falls
// into the subnormal range: a product or difference of magnitude below 2^-16382 keeps only a few
// bits, and the quotient that follows can then be off by any amount (an end point one ulp above an
// edge at 0 is such a case). For those inputs only the checks that do not depend on accuracy are
// made: it ends, stays in the window, keeps what was inside and the rejected second end point.
//
// The x87 traps stay masked: the inputs are bounded so that no product or quotient of a sound
// clipper can overflow, a zero divisor would show as a result outside the window, and an armed
// trap would end the process through the run's own exit, which libFuzzer reports without its
// reason.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "plot/plot.h"

namespace {

using Quad = __float128;

WorldRect window;
Vec2 a;  // the segment as passed in
Vec2 b;

[[noreturn]] void fail(const char* what, Vec2 p1, Vec2 p2, bool visible) {
  std::fprintf(stderr,
               "clipSegment: %s\n  window (%La, %La) to (%La, %La)\n  segment (%La, %La) to (%La, "
               "%La)\n  result (%La, %La) to (%La, %La), visible %d\n",
               what, window.xmin, window.ymin, window.xmax, window.ymax, a.x, a.y, b.x, b.y, p1.x,
               p1.y, p2.x, p2.y, visible ? 1 : 0);
  std::abort();
}

Real steps(Real v, int n) {
  for (int i = 0; i < std::abs(n); ++i)
    v = std::nextafter(v, n > 0 ? HUGE_VALL : -HUGE_VALL);
  return v;
}

// A coordinate along one axis of the window [lo, hi].
Real coordinate(FuzzedDataProvider& in, Real lo, Real hi) {
  const Real span = hi - lo;
  const Real edge = in.ConsumeBool() ? lo : hi;
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      return edge;
    case 1:  // a few ulps off an edge
      return steps(edge, in.ConsumeIntegralInRange<int>(-6, 6));
    case 2:  // a tiny part of the span off an edge
      return edge + span * std::ldexp(static_cast<Real>(in.ConsumeIntegral<std::int8_t>()),
                                      -in.ConsumeIntegralInRange<int>(0, 80));
    case 3:  // inside
      return lo + span * (static_cast<Real>(in.ConsumeIntegral<std::uint16_t>()) / 65535.0L);
    case 4:  // anywhere around the window, up to 2^20 spans away
      return lo + span * std::ldexp(static_cast<Real>(in.ConsumeIntegral<std::int16_t>()),
                                    in.ConsumeIntegralInRange<int>(-20, 5));
    case 5:  // anything of modest size
      return std::ldexp(static_cast<Real>(in.ConsumeIntegral<std::int64_t>()),
                        in.ConsumeIntegralInRange<int>(-100, 40));
    default:  // a small whole number
      return in.ConsumeIntegralInRange<int>(-64, 64);
  }
}

void decodeWindow(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
    window = {-20.0L, -20.0L, 34.0940581542351454L, 19.4L};  // the scenario's own window
    return;
  }
  for (auto [lo, hi] : {std::pair{&window.xmin, &window.xmax}, {&window.ymin, &window.ymax}}) {
    *lo = std::ldexp(static_cast<Real>(in.ConsumeIntegral<std::int32_t>()),
                     in.ConsumeIntegralInRange<int>(-60, 20));
    const Real size = std::ldexp(static_cast<Real>(in.ConsumeIntegral<std::uint32_t>()) + 1,
                                 in.ConsumeIntegralInRange<int>(-120, 20));
    *hi = *lo + size;
    if (!(*hi > *lo))
      *hi = std::nextafter(*lo, HUGE_VALL);
  }
}

void decodeSegment(FuzzedDataProvider& in) {
  a = {coordinate(in, window.xmin, window.xmax), coordinate(in, window.ymin, window.ymax)};
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {  // the line through a corner, beyond it by a factor s, nudged by a few ulps
      const Vec2 c{in.ConsumeBool() ? window.xmin : window.xmax,
                   in.ConsumeBool() ? window.ymin : window.ymax};
      const Real s = std::ldexp(static_cast<Real>(in.ConsumeIntegral<std::uint16_t>()) + 1,
                                in.ConsumeIntegralInRange<int>(-24, 8));
      b = {c.x + (c.x - a.x) * s, c.y + (c.y - a.y) * s};
      b.x = steps(b.x, in.ConsumeIntegralInRange<int>(-2, 2));
      b.y = steps(b.y, in.ConsumeIntegralInRange<int>(-2, 2));
      break;
    }
    case 1:  // a segment of length zero
      b = a;
      break;
    default:
      b = {coordinate(in, window.xmin, window.xmax), coordinate(in, window.ymin, window.ymax)};
      break;
  }
}

std::uint8_t code(Vec2 p) {
  std::uint8_t c = 0;
  if (p.y > window.ymax)
    c = 8;
  else if (p.y < window.ymin)
    c = 4;
  if (p.x > window.xmax)
    c += 2;
  else if (p.x < window.xmin)
    c += 1;
  return c;
}

// The parameter interval [t0, t1] of a-b inside [xl, xr] x [yl, yr], Liang and Barsky's way.
bool clipInterval(Quad xl, Quad yl, Quad xr, Quad yr, Quad& t0, Quad& t1) {
  const Quad ax = a.x, ay = a.y, dx = Quad(b.x) - ax, dy = Quad(b.y) - ay;
  t0 = 0;
  t1 = 1;
  const Quad p[2] = {ax, ay}, d[2] = {dx, dy}, lo[2] = {xl, yl}, hi[2] = {xr, yr};
  for (int k = 0; k < 2; ++k) {
    if (d[k] == 0) {
      if (p[k] < lo[k] || p[k] > hi[k])
        return false;
      continue;
    }
    Quad ta = (lo[k] - p[k]) / d[k], tb = (hi[k] - p[k]) / d[k];
    if (ta > tb)
      std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
  }
  return t0 <= t1;
}

void check(Vec2 p1, Vec2 p2, bool visible) {
  const std::uint8_t ca = code(a), cb = code(b);
  if (ca == 0 && cb == 0) {
    if (!visible || p1.x != a.x || p1.y != a.y || p2.x != b.x || p2.y != b.y)
      fail("a segment wholly inside changed", p1, p2, visible);
    return;
  }
  if (!visible && (p2.x != b.x || p2.y != b.y))
    fail("a rejected segment lost its second end point", p1, p2, visible);

  Real m = 0;
  for (Real v : {a.x, a.y, b.x, b.y, window.xmin, window.ymin, window.xmax, window.ymax})
    m = std::max(m, std::fabs(v));
  const Real tol = std::ldexp(m, -63 + 6);

  // Any coordinate, difference of coordinates or difference to an edge this small makes products
  // of it subnormal.
  const Real tiny = std::ldexp(1.0L, -8000);
  bool accurate = true;
  for (Real v : {a.x, a.y, b.x, b.y, b.x - a.x, b.y - a.y, window.xmin - a.x, window.xmax - a.x,
                 window.ymin - a.y, window.ymax - a.y, window.xmin - b.x, window.xmax - b.x,
                 window.ymin - b.y, window.ymax - b.y}) {
    if (v != 0 && std::fabs(v) < tiny)
      accurate = false;
  }

  const Quad ax = a.x, ay = a.y, dx = Quad(b.x) - ax, dy = Quad(b.y) - ay;
  const Quad dd = dx * dx + dy * dy;
  const Quad length = std::sqrt(static_cast<Real>(dd));  // an estimate is enough for a tolerance
  // Distance of p along the segment from a.
  auto along = [&](Vec2 p) {
    return length == 0 ? Quad(0) : ((Quad(p.x) - ax) * dx + (Quad(p.y) - ay) * dy) / length;
  };

  if (visible) {
    const Vec2 results[2] = {p1, p2};
    const std::uint8_t codes[2] = {ca, cb};
    const Vec2 originals[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
      const Vec2 p = results[i];
      if (!(p.x >= std::nextafter(window.xmin, -HUGE_VALL) &&
            p.x <= std::nextafter(window.xmax, HUGE_VALL) &&
            p.y >= std::nextafter(window.ymin, -HUGE_VALL) &&
            p.y <= std::nextafter(window.ymax, HUGE_VALL)))
        fail("a visible end point lies outside the window", p1, p2, visible);
      if (codes[i] == 0 && (p.x != originals[i].x || p.y != originals[i].y))
        fail("an end point inside the window was moved", p1, p2, visible);
      if (codes[i] != 0 && p.x != window.xmin && p.x != window.xmax && p.y != window.ymin &&
          p.y != window.ymax)
        fail("a moved end point lies on no edge", p1, p2, visible);
      if (!accurate)
        continue;
      const Quad cross = (Quad(p.x) - ax) * dy - (Quad(p.y) - ay) * dx;
      if (cross * cross > Quad(tol) * Quad(tol) * dd)
        fail("an end point left the line", p1, p2, visible);
      const Quad s = along(p);
      if (s < -Quad(tol) || s > length + Quad(tol))
        fail("an end point left the segment", p1, p2, visible);
    }
    if (accurate && along(p1) > along(p2) + Quad(tol))
      fail("the end points swapped their order", p1, p2, visible);
  }

  // What lies inside the window shrunk by tol is inside for any rounding: it must be kept.
  const Quad xl = Quad(window.xmin) + tol, xr = Quad(window.xmax) - tol;
  const Quad yl = Quad(window.ymin) + tol, yr = Quad(window.ymax) - tol;
  Quad t0 = 0, t1 = 0;
  if (accurate && xl <= xr && yl <= yr && clipInterval(xl, yl, xr, yr, t0, t1)) {
    if (!visible)
      fail("a segment through the window was rejected", p1, p2, visible);
    if (along(p1) > t0 * length + Quad(tol) || along(p2) < t1 * length - Quad(tol))
      fail("part of the segment inside the window was cut off", p1, p2, visible);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  decodeWindow(in);
  decodeSegment(in);
  if (in.ConsumeBool())
    std::swap(a, b);

  for (const Vec2 p : {a, b}) {
    std::uint8_t c = 0xff;
    outcode(p.x, p.y, c, window);
    if (c != code(p))
      fail("outcode disagrees with the comparisons", a, b, false);
  }

  Vec2 p1 = a, p2 = b;
  bool visible = false;
  clipSegment(p1, p2, window, visible);
  check(p1, p2, visible);
  return 0;
}
