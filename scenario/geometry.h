// Plane vectors, a quadratic solver with a tolerance, and the line-circle intersection.
#pragma once

#include <cstdint>

#include "platform/numbers/real.h"
#include "plot/types.h"

struct Line2 {
  Vec2 base;  // a point of the line
  Vec2 dir;   // its direction
};

struct Circle2 {
  Vec2 centre;
  Real radius = 0;
};

// Added under the root of every length: one unit in the last place above the value nearest 1e-12.
extern const Real lengthEpsilon;
// Below this magnitude the solver takes a, b and the discriminant as zero.
extern const Real quadraticTolerance;

bool nearZero(Real x, Real eps);                           // |x| < eps
void vecLength(Vec2 v, Real& length);                      // sqrt(x x + y y + lengthEpsilon)
void vecScaleTo(Vec2 v, Real length, Vec2& r);             // v scaled to the length
void vecSub(Vec2 p, Vec2 q, Vec2& r);                      // p - q
void vecCombine(Real a, Real b, Vec2 p, Vec2 q, Vec2& r);  // a p + b q
void vecDot(Vec2 p, Vec2 q, Real& d);                      // p . q
void linePoint(Line2 line, Real t, Vec2& r);               // base + t dir

// What the solver computed on its way, each value as it computed it: for whoever explains the
// decision afterwards without computing anything again.
struct QuadraticSteps {
  bool linear = false;  // a below the tolerance: the linear case, no discriminant
  Real bb = 0;          // b b
  Real a4c = 0;         // (a 4) c
  Real d = 0;           // the discriminant bb - a4c
  bool rooted = false;  // two roots: the discriminant's root was taken
  Real root = 0;        // sqrt(d)
  std::int16_t count = 0;
};
struct IntersectionSteps {
  Vec2 dir;     // the line's direction as the intersection took it
  Vec2 w;       // base - centre
  Real ww = 0;  // w . w
  Real wd = 0;  // w . dir
  Real a = 0;   // 1
  Real b = 0;   // wd 2
  Real rr = 0;  // radius radius
  Real c = 0;   // ww - rr
  QuadraticSteps quadratic;
  std::int16_t count = 0;
  Real t1 = 0, t2 = 0;  // the points' parameters, where count > 0
  Vec2 p1, p2;          // the points, where count > 0
};

// Each records its steps in `steps` where one is given.
void solveQuadratic(Real a, Real b, Real c, std::int16_t& count, Real& t1, Real& t2,
                    QuadraticSteps* steps = nullptr);
void intersectLineCircle(Line2 line, Circle2 circle, std::int16_t& count, Real& t1, Real& t2,
                         Vec2& p1, Vec2& p2, IntersectionSteps* steps = nullptr);
