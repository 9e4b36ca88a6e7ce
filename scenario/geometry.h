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
void solveQuadratic(Real a, Real b, Real c, std::int16_t& count, Real& t1, Real& t2);
void intersectLineCircle(Line2 line, Circle2 circle, std::int16_t& count, Real& t1, Real& t2,
                         Vec2& p1, Vec2& p2);
