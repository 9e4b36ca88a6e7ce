// Plane vectors, the quadratic solver and the line-circle intersection. Every step is one 80-bit
// operation in the order written: the tangent decision and the printed digits depend on the last
// bits of these results.
#include "scenario/geometry.h"

// Written as bit patterns so that both are constants from the start of the run, before any other
// initialiser might read them. 0x8.cbccc096f5088ccp-43 is the value nearest 1e-12; one unit in the
// last place above it keeps a unit vector measurably longer than 1.
const Real lengthEpsilon = 0x8.cbccc096f5088cdp-43_r;
// The value nearest 1e-6.
const Real quadraticTolerance = 0x8.637bd05af6c69b6p-23_r;

bool nearZero(Real x, Real eps) {
  return realAbs(x) < eps;
}

void vecLength(Vec2 v, Real& length) {
  Real s = v.x * v.x;
  s = s + v.y * v.y;
  s = s + lengthEpsilon;
  length = realSqrt(s);
}

void vecScaleTo(Vec2 v, Real length, Vec2& r) {
  // n is at least sqrt(lengthEpsilon), so the zero vector scales to (0, 0) without a fault.
  Real n;
  vecLength(v, n);
  Real x = v.x / n;
  x = x * length;
  Real y = v.y / n;
  y = y * length;
  r.x = x;
  r.y = y;
}

void vecSub(Vec2 p, Vec2 q, Vec2& r) {
  r.x = p.x - q.x;
  r.y = p.y - q.y;
}

void vecCombine(Real a, Real b, Vec2 p, Vec2 q, Vec2& r) {
  Real x = a * p.x;
  x = x + b * q.x;
  Real y = a * p.y;
  y = y + b * q.y;
  r.x = x;
  r.y = y;
}

void vecDot(Vec2 p, Vec2 q, Real& d) {
  Real s = p.x * q.x;
  s = s + p.y * q.y;
  d = s;
}

void linePoint(Line2 line, Real t, Vec2& r) {
  vecCombine(1, t, line.base, line.dir, r);
}

void solveQuadratic(Real a, Real b, Real c, std::int16_t& count, Real& t1, Real& t2,
                    QuadraticSteps* steps) {
  QuadraticSteps ignored;
  QuadraticSteps& seen = steps != nullptr ? *steps : ignored;
  seen = QuadraticSteps{};
  // a and b become divisors only after they have passed the tolerance test, so nothing here can
  // divide by zero.
  if (nearZero(a, quadraticTolerance)) {
    seen.linear = true;
    if (nearZero(b, quadraticTolerance)) {
      count = 0;
      return;
    }
    Real t = -c;
    t = t / b;
    count = 1;
    seen.count = 1;
    t1 = t;
    t2 = t;
    return;
  }
  Real bb = b * b;
  Real a4 = a * 4;
  Real a4c = a4 * c;
  Real d = bb - a4c;
  seen.bb = bb;
  seen.a4c = a4c;
  seen.d = d;
  if (nearZero(d, quadraticTolerance)) {
    Real t = -b;
    t = t / 2;
    t = t / a;
    count = 1;
    seen.count = 1;
    t1 = t;
    t2 = t;
    return;
  }
  if (d > 0) {
    Real root = realSqrt(d);
    seen.rooted = true;
    seen.root = root;
    Real u = -b;
    u = u + root;
    u = u / 2;
    u = u / a;
    Real v = -b;
    v = v - root;
    v = v / 2;
    v = v / a;
    if (v < u) {
      Real swap = u;
      u = v;
      v = swap;
    }
    count = 2;
    seen.count = 2;
    t1 = u;
    t2 = v;
    return;
  }
  count = 0;
}

void intersectLineCircle(Line2 line, Circle2 circle, std::int16_t& count, Real& t1, Real& t2,
                         Vec2& p1, Vec2& p2, IntersectionSteps* steps) {
  Vec2 w;
  vecSub(line.base, circle.centre, w);
  Real ww;
  vecDot(w, w, ww);
  Real wd;
  vecDot(w, line.dir, wd);
  // The direction has length 1, so a is the constant 1 and not dir . dir.
  Real a = 1;
  Real b = wd * 2;
  Real rr = circle.radius * circle.radius;
  Real c = ww - rr;
  std::int16_t n = 0;
  Real u = t1;
  Real v = t2;
  IntersectionSteps ignored;
  IntersectionSteps& seen = steps != nullptr ? *steps : ignored;
  seen = IntersectionSteps{};
  seen.dir = line.dir;
  seen.w = w;
  seen.ww = ww;
  seen.wd = wd;
  seen.a = a;
  seen.b = b;
  seen.rr = rr;
  seen.c = c;
  solveQuadratic(a, b, c, n, u, v, &seen.quadratic);
  count = n;
  seen.count = n;
  if (n > 0) {
    t1 = u;
    t2 = v;
    linePoint(line, u, p1);
    linePoint(line, v, p2);
    seen.t1 = u;
    seen.t2 = v;
    seen.p1 = p1;
    seen.p2 = p2;
  }
}
