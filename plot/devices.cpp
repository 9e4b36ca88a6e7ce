// The set of devices and its two thin ends: the screen (the framebuffer's calls) and the plotter
// (the HP-GL pen commands).
#include "plot/devices.h"

#include <algorithm>
#include <vector>

#include "platform/runtime/runtime.h"
#include "platform/screen/graphics.h"
#include "plot/plotter/plotter.h"

namespace {

std::vector<PlotDevice*> added;  // in the order they were added
bool screenUnseen = false;       // screenPointsUnseen

// The screen: the pixels of each step, through the framebuffer.
class ScreenDevice final : public PlotDevice {
 public:
  void fitMap() override { fitScreenMap(); }
  void mapPoint(const Vec2& p, DevicePoints& to) override {
    // A point nothing sees is only mapped for the fault its mapping may raise.
    if (screenUnseen && added.empty() && screenImageCannotFault(p))
      return;
    to.screen = screenImage(p);
  }

  void clear() override { gfxClear(); }
  void moveTo(const DevicePoints& to) override { screenMoveTo(to.screen); }
  void lineTo(const DevicePoints& to, std::int16_t colour) override {
    screenLineTo(to.screen, colour);
  }
  void line(const DevicePoints& from, const DevicePoints& to, std::int16_t colour) override {
    fpuWait();
    gfxSetColour(colour);
    gfxLine(from.screen.x, from.screen.y, to.screen.x, to.screen.y);
  }
  void rect(const DevicePoints& low, const DevicePoints& high, std::int16_t colour) override {
    screenRect({low.screen.x, low.screen.y, high.screen.x, high.screen.y}, colour);
  }
  void textStyle(std::int16_t colour) override {
    fpuWait();
    gfxSetColour(colour);
  }
  void text(const DevicePoints& at, std::string_view line) override {
    fpuWait();
    gfxText(at.screen.x, at.screen.y, line);
  }
  void endMarker(const EndMarker& lines, std::int16_t colour) override {
    fpuWait();
    gfxSetColour(colour);
    for (const DeviceLine& l : lines)
      gfxLine(l.from.x, l.from.y, l.to.x, l.to.y);
  }
  void close() override { gfxClose(); }
};

// The plotter: the HP-GL of each step, through the plot channel.
class PlotterDevice final : public PlotDevice {
 public:
  void fitMap() override { fitPlotterMap(); }
  void mapPoint(const Vec2& p, DevicePoints& to) override { to.plotter = plotterImage(p); }

  void reset() override { plotterReset(); }
  void setUp() override { plotterSetUp(); }
  void end() override { plotterEndSequence(); }

  void clear() override {}  // paper is not cleared
  void moveTo(const DevicePoints& to) override { penUpMove(to.plotter); }
  void lineTo(const DevicePoints& to, std::int16_t colour) override {
    penDownMove(to.plotter, colour);
  }
  void line(const DevicePoints& from, const DevicePoints& to, std::int16_t colour) override {
    penUpMove(from.plotter);
    penDownMove(to.plotter, colour);
  }
  void rect(const DevicePoints& low, const DevicePoints& high, std::int16_t colour) override {
    plotterRect({low.plotter.x, low.plotter.y, high.plotter.x, high.plotter.y}, colour);
  }
  void thinPen() override { plotterThinPen(); }
  void defaultPen() override { plotterDefaultPen(); }
  void textStyle(std::int16_t) override { plotterCharSize(); }  // labels keep the pen they find
  void text(const DevicePoints& at, std::string_view line) override {
    penUpMove(at.plotter);
    plotterLabel(line);
  }
  // The end sequence is the plotter's sign that the plot is complete.
  void endMarker(const EndMarker&, std::int16_t) override {}
};

ScreenDevice screen;
PlotterDevice plotter;

// The step on each device of the set in turn. The screen and the plotter are called by their own
// types, so that their steps are plain calls; whether the plotter's copy is on is asked here only.
template <typename Step>
void eachDevice(Step step) {
  step(screen);
  if (plotState.plotOutputOn)
    step(plotter);
  for (PlotDevice* device : added)
    step(*device);
}

}  // namespace

void screenPointsUnseen(bool unseen) {
  screenUnseen = unseen;
  unseenScreenAlone() = screenUnseen && added.empty();
}

void addPlotDevice(PlotDevice& device) {
  if (std::find(added.begin(), added.end(), &device) == added.end())
    added.push_back(&device);
  unseenScreenAlone() = false;
}

void removePlotDevice(PlotDevice& device) {
  added.erase(std::remove(added.begin(), added.end(), &device), added.end());
  unseenScreenAlone() = screenUnseen && added.empty();
}

void mapOnDevices(const Vec2& p, DevicePoints& to) {
  eachDevice([&](auto& d) { d.mapPoint(p, to); });
}

void fitMapsOnDevices() {
  eachDevice([](auto& d) { d.fitMap(); });
}

void resetDevices() {
  eachDevice([](auto& d) { d.reset(); });
}

void setUpDevices() {
  eachDevice([](auto& d) { d.setUp(); });
}

void endDevices() {
  eachDevice([](auto& d) { d.end(); });
}

void clearDevices() {
  eachDevice([](auto& d) { d.clear(); });
}

void moveOnDevices(DevicePoints to) {
  eachDevice([&](auto& d) { d.moveTo(to); });
}

void drawOnDevices(DevicePoints to, std::int16_t colour) {
  eachDevice([&](auto& d) { d.lineTo(to, colour); });
}

void lineOnDevices(DevicePoints from, DevicePoints to, std::int16_t colour) {
  eachDevice([&](auto& d) { d.line(from, to, colour); });
}

void rectOnDevices(DevicePoints low, DevicePoints high, std::int16_t colour) {
  eachDevice([&](auto& d) { d.rect(low, high, colour); });
}

void thinPenOnDevices() {
  eachDevice([](auto& d) { d.thinPen(); });
}

void defaultPenOnDevices() {
  eachDevice([](auto& d) { d.defaultPen(); });
}

void textStyleOnDevices(std::int16_t colour) {
  eachDevice([&](auto& d) { d.textStyle(colour); });
}

void textOnDevices(DevicePoints at, std::string_view line) {
  eachDevice([&](auto& d) { d.text(at, line); });
}

void endMarkerOnDevices(const EndMarker& lines, std::int16_t colour) {
  eachDevice([&](auto& d) { d.endMarker(lines, colour); });
}

void closeDevices() {
  eachDevice([](auto& d) { d.close(); });
}

// -- The plotter copy's set-up and end ------------------------------------------------------------

void plotterStart() {
  resetDevices();
  setUpDevices();
}

void plotterInit() {
  setUpDevices();
}

void plotterEnd() {
  endDevices();
}
