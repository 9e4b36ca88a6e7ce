// HP-GL pieces that several tests expect byte for byte: the plotter's set-up and end, the frame and
// axes of the scene's world window on A4 landscape, and a text block.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace testsupport {

inline const std::string esc = "\x1b";

// Reset and initialisation, up to the orientation ("RO90" follows for orientation 0).
inline const std::string plotterSetUp = esc + "E" + esc + "%0B" + "IN;IP;IW;VS20;SP1";

inline const std::string plotterEndSequence = "SP0;" + esc + "E";

// drawWorldFrame, then drawAxes, for 0.5 cm per unit from (-20, -20) on the 10860 x 7910 paper.
inline const std::string sceneFrameAndAxes =
    "PW0.1"
    "PU;PA0,0;SP8;PD;PA10859,0;SP8;PD;PA10859,7909;SP8;PD;PA0,7909;SP8;PD;PA0,0;PU"
    "PW"
    "PW0.1"
    "PU;PA0,4015;SP8;PD;PA10859,4015;"
    "PU;PA4015,0;SP8;PD;PA4015,7909;"
    "PW";

// A text block on the plotter: the character size, then one label per line, 140 apart downwards
// from firstY.
inline std::string labels(const std::vector<std::string>& texts, int firstY) {
  std::string s = "SI,0.09,0.2";
  int y = firstY;
  for (const std::string& t : texts) {
    s += "PU;PA20," + std::to_string(y) + ";LB" + t + "\x03;";
    y -= 140;
  }
  return s;
}

// The texts of a plot's labels in the order written: the report lines as the plotter got them.
inline std::vector<std::string> labelTexts(const std::string& plot) {
  static const std::regex label("LB([^\x03]*)\x03;");
  std::vector<std::string> texts;
  for (std::sregex_iterator it(plot.begin(), plot.end(), label), end; it != end; ++it)
    texts.push_back((*it)[1]);
  return texts;
}

}  // namespace testsupport
