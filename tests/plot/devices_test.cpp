// The set of devices: a device added to it gets every drawing step in the screen's pixels, the
// plotter only while its copy is on, and a removed device nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/screen/graphics.h"
#include "plot/devices.h"
#include "tests/plot/screen_and_channel.h"

namespace {

// Records each step as the framebuffer calls that put the screen's picture, read from the
// `screen` field of the step, and as a line of text.
class Recorder final : public PlotDevice {
 public:
  std::vector<std::function<void()>> calls;
  std::vector<std::string> steps;

  void replay() const {
    for (const auto& call : calls)
      call();
  }

  void clear() override {
    add("clear", [] { gfxClear(); });
  }
  void moveTo(const DevicePoints& to) override {
    const DevicePoint p = to.screen;
    add("move " + at(p), [p] { gfxMoveTo(p.x, p.y); });
  }
  void lineTo(const DevicePoints& to, std::int16_t colour) override {
    const DevicePoint p = to.screen;
    add("line to " + at(p) + " in " + std::to_string(colour), [p, colour] {
      gfxSetColour(colour);
      gfxLineTo(p.x, p.y);
    });
  }
  void line(const DevicePoints& from, const DevicePoints& to, std::int16_t colour) override {
    const DevicePoint a = from.screen;
    const DevicePoint b = to.screen;
    add("line " + at(a) + " " + at(b) + " in " + std::to_string(colour), [a, b, colour] {
      gfxSetColour(colour);
      gfxLine(a.x, a.y, b.x, b.y);
    });
  }
  void rect(const DevicePoints& low, const DevicePoints& high, std::int16_t colour) override {
    const DevicePoint l = low.screen;
    const DevicePoint h = high.screen;
    add("rect " + at(l) + " " + at(h) + " in " + std::to_string(colour), [l, h, colour] {
      gfxSetColour(colour);
      gfxMoveTo(l.x, l.y);
      gfxLineTo(h.x, l.y);
      gfxLineTo(h.x, h.y);
      gfxLineTo(l.x, h.y);
      gfxLineTo(l.x, l.y);
    });
  }
  void thinPen() override { steps.push_back("thin pen"); }
  void defaultPen() override { steps.push_back("default pen"); }
  void textStyle(std::int16_t colour) override {
    add("text in " + std::to_string(colour), [colour] { gfxSetColour(colour); });
  }
  void text(const DevicePoints& corner, std::string_view line) override {
    const DevicePoint p = corner.screen;
    const std::string s(line);
    add("text " + at(p) + " " + s, [p, s] { gfxText(p.x, p.y, s); });
  }
  void endMarker(const EndMarker& lines, std::int16_t colour) override {
    add("end marker from " + at(lines[0].from), [lines, colour] {
      gfxSetColour(colour);
      for (const DeviceLine& l : lines)
        gfxLine(l.from.x, l.from.y, l.to.x, l.to.y);
    });
  }

 private:
  static std::string at(DevicePoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
  void add(std::string step, std::function<void()> call) {
    steps.push_back(std::move(step));
    calls.push_back(std::move(call));
  }
};

ReportLines twoLines() {
  ReportLines lines;
  lines[0] = std::string_view("Gerade");
  lines[1] = std::string_view("Kreis");
  return lines;
}

class DeviceSet : public plottest::PlotTest {
 protected:
  void TearDown() override {
    removePlotDevice(recorder);
    plottest::PlotTest::TearDown();
  }
  Recorder recorder;
};

// Replayed on a cleared screen, the recording gives the screen's picture pixel for pixel: every
// step the screen got reached it, at the screen's own pixels.
TEST_F(DeviceSet, AnAddedDeviceRecordsTheScreensPictureStepByStep) {
  addPlotDevice(recorder);
  plottest::startOffscreen();
  plottest::setScenarioWindow();
  drawWorldFrame();
  drawAxes();
  drawTicks(Real48(0.3L), Real48(2.0L), Real48(10.0L));
  worldMoveTo({-30, 0});
  worldLine({-30, 0}, {50, 10}, 2);
  worldRect({-5, -5, 5, 5}, 4);
  writeTextBlock(twoLines(), 2);
  drawEndMarker();
  const Framebuffer drawn = gfxFramebuffer();
  const std::vector<TextRun> texts = gfxTextRuns();

  gfxClear();
  recorder.replay();
  EXPECT_TRUE(gfxFramebuffer() == drawn);
  EXPECT_EQ(gfxTextRuns(), texts);
  EXPECT_EQ(recorder.steps.front(), "clear");
  EXPECT_NE(std::find(recorder.steps.begin(), recorder.steps.end(), "line 0,222 639,142 in 2"),
            recorder.steps.end());
  EXPECT_EQ(std::vector<std::string>(recorder.steps.end() - 4, recorder.steps.end()),
            (std::vector<std::string>{"text in 15", "text 1,0 Gerade", "text 1,10 Kreis",
                                      "end marker from 629,469"}));
}

// The pen widths reach every device; the plotter's copy follows plotOutputOn step by step, and
// an added device gets the steps either way.
TEST_F(DeviceSet, ThePlotterGetsTheStepsOnlyWhileItsCopyIsOn) {
  plottest::PlotterCapture capture;
  plottest::startOffscreen();
  plottest::setScenarioWindow();
  plottest::setPlotterPaper(0);
  addPlotDevice(recorder);
  plotState.plotOutputOn = false;
  drawAxes();
  plotState.plotOutputOn = true;
  drawAxes();
  plotState.plotOutputOn = false;
  drawAxes();
  const std::string copy = capture.bytes();
  EXPECT_EQ(copy.substr(0, 5), "PW0.1");
  EXPECT_EQ(copy.find("PW0.1", 1), std::string::npos);
  EXPECT_EQ(copy.substr(copy.size() - 2), "PW");
  EXPECT_EQ(std::count(recorder.steps.begin(), recorder.steps.end(), "thin pen"), 3);
  EXPECT_EQ(std::count(recorder.steps.begin(), recorder.steps.end(), "default pen"), 3);
}

TEST_F(DeviceSet, ADeviceIsInTheSetOnceAndGetsNothingOnceRemoved) {
  plottest::startOffscreen();
  plottest::setScenarioWindow();
  addPlotDevice(recorder);
  addPlotDevice(recorder);
  worldLine({-30, 0}, {50, 10}, 2);
  EXPECT_EQ(recorder.steps, std::vector<std::string>{"line 0,222 639,142 in 2"});
  removePlotDevice(recorder);
  removePlotDevice(recorder);
  worldLine({-30, 0}, {50, 10}, 2);
  drawEndMarker();
  EXPECT_EQ(recorder.steps.size(), 1u);
}

}  // namespace
