// The built-in scene as the screen and the plotter must show it: the report, line by line, and
// where the screen puts a world point.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/numbers/real.h"

namespace testsupport {

inline const std::vector<std::string> builtInReport = {
    "Schnitt Kreis/Gerade:",
    "Gerade; Punkt(-4.00/-2.00) Richtungsvektor( 0.00/ 1.00)",
    "Kreis: Punkt( 6.00/ 0.00) Radius(10.00)",
    "Weltgrenzen: X von -20.0 bis  34.1   Y von -20.0 bis  19.4",
    "1 Einheit entspricht 0.500  cm",
    "Die Gerade ist eine Tangente Beruehrungspunkt: (-4.00/-0.00)",
};

// The scene's screen mapping: the world window (-20, -20) to (34.094..., 19.4) fitted across the
// 639 pixels of the view, the origin at pixel (236, 237); pixels per world unit, and the pixel
// column and row of a world coordinate.
namespace scene {
inline const Real scale = Real{639} / ((9.85_r / (Real{0.5} * (Real{7910} / 10860))) * 2);
inline int screenX(Real x) {
  return static_cast<int>((scale * x + 236.0L) + 0.5L);
}
inline int screenY(Real y) {
  return static_cast<int>((237.0L - scale * y) + 0.5L);
}
// The pixel column of the line x = -3.99999999 (the tangent, x = -4 but for the direction's
// epsilon).
inline const int lineColumn = screenX(-3.99999999L);
// The screen pixel of vertex i of the circle's 80 chords, 0 and 80 at its start point (16, 0).
inline std::pair<int, int> circleVertex(int i) {
  const Real t = i * (6.283185307179586476925286766559_r / 80);
  return {screenX((realCos(t) * 10) + 6), screenY(realSin(t) * 10)};
}
}  // namespace scene

}  // namespace testsupport
