// The text block: lines in the upper left corner of the screen and of the paper.
#include <algorithm>
#include <cstdint>

#include "plot/devices.h"
#include "plot/plot.h"

namespace {

constexpr std::int16_t screenX = 1;        // pixels from the left edge
constexpr std::int16_t screenStep = 10;    // pixels from one line down to the next
constexpr std::int16_t plotterX = 20;      // plotter units from the left edge
constexpr std::int16_t plotterStep = 140;  // plotter units from one line down to the next
constexpr std::int16_t textColour = 15;

}  // namespace

// The block holds ten lines: a count above ten shows all ten and nothing beyond them. Each line's
// corner is laid out for both devices; the plotter's counts down from the paper's top.
void writeTextBlock(ReportLines lines, std::int16_t count) {
  auto plotterY = static_cast<std::int16_t>(plotState.paperHeight - plotterStep);
  textStyleOnDevices(textColour);
  if (count < 1)
    return;

  const int shown = std::min<int>(count, static_cast<int>(lines.size()));
  for (int i = 1; i <= shown; ++i) {
    const DevicePoints at{{screenX, static_cast<std::int16_t>(screenStep * (i - 1))},
                          {plotterX, plotterY}};
    textOnDevices(at, lines[i - 1]);
    plotterY = static_cast<std::int16_t>(plotterY - plotterStep);
  }
}
