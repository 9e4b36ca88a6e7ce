// Scenes for the tests: the built-in one with its values replaced, as the command line does.
#pragma once

#include "scenario/scenario.h"

namespace testsupport {

// The scene of this line, with the circle, the scale and the world's corner given or built in.
inline Scene sceneWith(Line2 line, Circle2 circle = {{6, 0}, 10}, Real cmPerUnit = 0.5L,
                       Real xmin = -20, Real ymin = -20) {
  Scene s;
  s.line = line;
  s.circle = circle;
  s.cmPerUnit = cmPerUnit;
  s.world.xmin = xmin;
  s.world.ymin = ymin;
  return s;
}

}  // namespace testsupport
