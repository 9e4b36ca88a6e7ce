// The report of the built-in scene, line by line, as the screen and the plotter must show it.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

inline const std::vector<std::string> builtInReport = {
    "Schnitt Kreis/Gerade:",
    "Gerade; Punkt(-4.00/-2.00) Richtungsvektor( 0.00/ 1.00)",
    "Kreis: Punkt( 6.00/ 0.00) Radius(10.00)",
    "Weltgrenzen: X von -20.0 bis  34.1   Y von -20.0 bis  19.4",
    "1 Einheit entspricht 0.500  cm",
    "Die Gerade ist eine Tangente Beruehrungspunkt: (-4.00/-0.00)",
};

}  // namespace testsupport
