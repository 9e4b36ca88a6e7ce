// --explain: the decision told from the values the run's intersection computed.
#include "scenario/explain.h"

#include <cstdio>
#include <string>

#include "platform/numbers/decimal.h"
#include "scenario/geometry.h"

namespace {

// A number as it is: the shortest digits that read back as the same extended value.
std::string explained(Real x) {
  return decimalFromReal(x);
}

// A number that is read against a bound, also in six digits.
std::string explainedAbout(Real x) {
  // Six digits with sign, point and a four-digit exponent, such as -1.23457e-4932, take 14
  // characters, so 32 hold any value.
  char brief[32];
  std::snprintf(brief, sizeof brief, "%.6Lg", static_cast<long double>(x));
  const std::string exact = decimalFromReal(x);
  // The texts are compared, not the values: 0.5 is printed once, while a third gets its full
  // digits and then (about 0.333333).
  return exact == brief ? exact : exact + " (about " + brief + ")";
}

std::string explainedPoint(Vec2 p) {
  return "(" + decimalFromReal(p.x) + ", " + decimalFromReal(p.y) + ")";
}

}  // namespace

// Keeps its own copy of the steps, so the result does not depend on the caller's object, and takes
// the outcome from the solver's count instead of deciding again.
Explanation explain(const IntersectionSteps& steps) {
  Explanation e;
  e.steps = steps;
  const QuadraticSteps& q = steps.quadratic;
  // The linear case goes first because a count of 1 means a tangent only for a true quadratic.
  if (q.linear)
    e.outcome = q.count == 1 ? "linear, one point" : "linear, no point";
  else if (q.count == 1)
    e.outcome = "tangent";
  else if (q.count == 2)
    e.outcome = "two points";
  else
    e.outcome = "no point";
  // One operation a step, as the run's own arithmetic goes.
  Real cross = steps.w.x * steps.dir.y;
  cross = cross - steps.w.y * steps.dir.x;
  Real dd = steps.dir.x * steps.dir.x;
  dd = dd + steps.dir.y * steps.dir.y;
  e.dirLength = realSqrt(dd);
  // |w x dir| is the distance times |dir|, hence the division. For w = (3, 4) and dir = (1, 0) the
  // cross product is -4 and the distance 4.
  e.distance = realAbs(cross) / e.dirLength;
  // Half the chord, squared, when the line cuts the circle: with r = 5 and distance 4 it is 9, for
  // a chord of 6. Below 0 the line misses.
  e.rSquaredLessDistanceSquared = steps.rr - e.distance * e.distance;
  // t counts in lengths of dir, so the difference is scaled by |dir|. Without two points the chord
  // stays 0.
  if (steps.count == 2)
    e.chord = (steps.t2 - steps.t1) * e.dirLength;
  return e;
}

std::string explanationText(const Explanation& e) {
  const IntersectionSteps& s = e.steps;
  const QuadraticSteps& q = s.quadratic;
  std::string text =
      "How the answer was decided (each number with the shortest digits that read back as the "
      "run's own value):\n";
  text += "The direction, scaled to length 1 with 1e-12 added under the root: " +
          explainedPoint(s.dir) + ", of length " + explained(e.dirLength) + "\n";
  text += "w, the line's point less the circle's centre: " + explainedPoint(s.w) + "\n";
  text += "The points point + t * direction on the circle solve a t^2 + b t + c = 0:\n";
  text += "  a = " + explained(s.a) + ", the direction taken as of length 1\n";
  text += "  b = 2 (w . direction) = " + explained(s.b) + "\n";
  text += "  c = w . w - r^2 = " + explained(s.ww) + " - " + explained(s.rr) + " = " +
          explained(s.c) + "\n";
  const std::string tolerance = explained(quadraticTolerance);
  if (q.linear) {
    text +=
        "a is below the tolerance " + tolerance + ": the equation is taken as linear, b t + c = 0";
    text += q.count == 1 ? ", one point.\n" : ", and b is below it too: no point.\n";
  } else {
    text += "The discriminant d = b^2 - 4 a c = " + explained(q.bb) + " - " + explained(q.a4c) +
            " = " + explainedAbout(q.d) + "\n";
    // A discriminant of exactly the tolerance gives two points, one of exactly minus the tolerance
    // none.
    if (q.count == 1)
      text += "Its size is below the tolerance " + tolerance +
              ", so it counts as 0: one point, a tangent, at t = -b / 2a.\n";
    else if (q.count == 2)
      text += "It is at least the tolerance " + tolerance +
              ": two points, at t = (-b -+ sqrt(d)) / 2a, sqrt(d) = " + explained(q.root) + ".\n";
    else
      text += "It is at or below -" + tolerance + ", the tolerance: no point.\n";
  }
  text += "delta, the centre's distance from the line, |w x direction| / |direction| = " +
          explained(e.distance) + "\n";
  // With |dir| = 1 and a = 1, w . w = (w . dir)^2 + delta^2, so b^2 - 4c = 4 (r^2 - delta^2): b =
  // 6 and c = 0 give 36, 4 times 9.
  text += "r^2 - delta^2 = " + explainedAbout(e.rSquaredLessDistanceSquared) +
          "; d would be 4 times this for a direction of length exactly 1\n";
  // With no point found, neither branch adds a line.
  if (s.count == 1) {
    text += "The point: t = " + explained(s.t1) + ", " + explainedPoint(s.p1) + "\n";
  } else if (s.count == 2) {
    text += "The points: t1 = " + explained(s.t1) + ", " + explainedPoint(s.p1) +
            "; t2 = " + explained(s.t2) + ", " + explainedPoint(s.p2) + "\n";
    text += "The chord between them, (t2 - t1) |direction| = " + explained(e.chord) + "\n";
  }
  text +=
      "(delta, r^2 - delta^2 and the chord are computed for this explanation, in the run's "
      "extended arithmetic; everything else is the run's own.)\n";
  return text;
}
