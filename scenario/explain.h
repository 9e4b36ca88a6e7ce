// Why the answer is what it is: the quantities the run's intersection computed, and the two it did
// not need (the centre's distance from the line, the chord), told for --explain in a few English
// lines and given to the JSON as its "solver" member.
#pragma once

#include <string>

#include "platform/numbers/real.h"
#include "scenario/geometry.h"

// The decision as the steps of one intersection tell it.
struct Explanation {
  IntersectionSteps steps;  // as the run computed them
  // "tangent", "two points", "no point"; for a linear equation (a below the tolerance, which the
  // intersection's a = 1 never is) "linear, one point" or "linear, no point".
  const char* outcome = "";
  // The centre's distance from the line, |w x dir| / |dir|, with |dir| = sqrt(dir . dir), and
  // r^2 - distance^2 from the run's r^2: computed here, in the run's extended arithmetic.
  Real distance = 0;
  Real rSquaredLessDistanceSquared = 0;
  Real dirLength = 0;  // |dir|, without the epsilon of the run's scaling
  // For two points, (t2 - t1) |dir|: the points' distance along the line.
  Real chord = 0;
};

// The explanation of the intersection whose steps these are.
Explanation explain(const IntersectionSteps& steps);

// The lines --explain prints, each ended by a newline.
std::string explanationText(const Explanation& e);
