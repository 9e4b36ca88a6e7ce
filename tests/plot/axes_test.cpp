// Frame, axes and tick marks: the strokes as the plotter receives them, and the screen's colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plot/screen_and_channel.h"
#include "tests/support/plot_stream.h"

namespace {

using plottest::pixelsOf;

const Real48 tickSize(0.3L);
const Real48 minorSpacing(2.0L);
const Real48 majorSpacing(10.0L);

// The minor ticks reach a third of the major ones, the third and the product both six-byte reals.
Real minorHalf() {
  return Real48(tickSize.toReal() * Real48(Real{1} / 3).toReal()).toReal();
}

std::string at(Vec2 p) {
  DevicePoint screen;
  DevicePoint plotter;
  worldToDevice(p, screen, plotter);
  return std::to_string(plotter.x) + "," + std::to_string(plotter.y);
}

std::string strokeBytes(Vec2 a, Vec2 b, int pen) {
  return "PU;PA" + at(a) + ";SP" + std::to_string(pen) + ";PD;PA" + at(b) + ";";
}

// Where the ticks of each of the eight runs stand, in the order they are drawn.
struct TickPlaces {
  std::vector<Real> majorRight, minorRight, majorLeft, minorLeft;
  std::vector<Real> majorUp, minorUp, majorDown, minorDown;
};

std::vector<Real> range(int from, int to, int step) {
  std::vector<Real> v;
  for (int i = from; step > 0 ? i <= to : i >= to; i += step)
    v.push_back(i);
  return v;
}

std::string tickBytes(const TickPlaces& t) {
  const Real major = tickSize.toReal();
  const Real minor = minorHalf();
  std::string s = "PW0.1";
  for (Real x : t.majorRight)
    s += strokeBytes({x, -major}, {x, major}, 7);
  for (Real x : t.minorRight)
    s += strokeBytes({x, -minor}, {x, minor}, 7);
  for (Real x : t.majorLeft)
    s += strokeBytes({x, -major}, {x, major}, 7);
  for (Real x : t.minorLeft)
    s += strokeBytes({x, -minor}, {x, minor}, 7);
  for (Real y : t.majorUp)
    s += strokeBytes({-major, y}, {major, y}, 7);
  for (Real y : t.minorUp)
    s += strokeBytes({-minor, y}, {minor, y}, 7);
  for (Real y : t.majorDown)
    s += strokeBytes({-major, y}, {major, y}, 7);
  for (Real y : t.minorDown)
    s += strokeBytes({-minor, y}, {minor, y}, 7);
  return s + "PW";
}

// Ticks for the scenario's window: none at -20, none at 34 for the majors, 58 strokes in all.
const TickPlaces scenarioTicks = {range(0, 30, 10),   range(0, 34, 2),  range(0, -10, -10),
                                  range(0, -18, -2),  range(0, 10, 10), range(0, 18, 2),
                                  range(0, -10, -10), range(0, -18, -2)};

struct WindowCase {
  std::string name;
  WorldRect world;
  TickPlaces ticks;
};

class Ticks : public plottest::PlotTest, public testing::WithParamInterface<WindowCase> {};

TEST_P(Ticks, StandAtTheMultiplesInsideTheMargins) {
  const WindowCase& c = GetParam();
  plottest::startOffscreen();
  plottest::PlotterCapture capture;
  PlotState& s = plotState;
  s.world.xmin = c.world.xmin;
  s.world.ymin = c.world.ymin;
  s.worldWidth = c.world.xmax - c.world.xmin;
  s.worldHeight = c.world.ymax - c.world.ymin;
  setScreenView();
  s.screenAspect = 1;
  fitScreenMap();
  plottest::setPlotterPaper(0);
  s.world = c.world;  // exactly the edges of the case

  drawTicks(tickSize, minorSpacing, majorSpacing);
  EXPECT_EQ(s.penColour, 15);
  EXPECT_EQ(capture.bytes(), tickBytes(c.ticks));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Ticks,
    testing::Values(
        WindowCase{"scenario", {-20, -20, 34.0940581542351454L, 19.4L}, scenarioTicks},
        // 30 < 30 - 0.001 fails: the major and the minor tick at 30 are left out.
        WindowCase{"xmaxThirty",
                   {-20, -20, 30, 19.4L},
                   {range(0, 20, 10), range(0, 28, 2), range(0, -10, -10), range(0, -18, -2),
                    range(0, 10, 10), range(0, 18, 2), range(0, -10, -10), range(0, -18, -2)}},
        // -20 > -20.049 holds for x and for the major y tick, but the minor y ticks keep their
        // half length off the edge: -20 > -19.95 fails.
        WindowCase{"cornerBelowMinusTwenty",
                   {-20.05L, -20.05L, 34.0940581542351454L, 19.4L},
                   {range(0, 30, 10), range(0, 34, 2), range(0, -20, -10), range(0, -20, -2),
                    range(0, 10, 10), range(0, 18, 2), range(0, -20, -10), range(0, -18, -2)}},
        // The origin lies below and left of the window: the upward runs still start at 0, and
        // every point is moved into the window, so those ticks lie along its lower and left edges.
        WindowCase{
            "withoutTheOrigin",
            {5, 5, 30, 20},
            {range(0, 20, 10), range(0, 28, 2), {}, {}, range(0, 10, 10), range(0, 18, 2), {}, {}}},
        // Spacings wider than the window: the eight strokes at the origin only.
        WindowCase{"originOnly", {-1, -1, 1, 1}, {{0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}}}),
    [](const auto& info) { return info.param.name; });

// A spacing that does not carry the running value onwards ends each run after its tick at 0:
// the eight strokes at the origin, and the drawing goes on.
class TickSpacings : public plottest::PlotTest {};

TEST_F(TickSpacings, ThatDoNotMoveOnDrawOnlyAtTheOrigin) {
  plottest::startOffscreen();
  plottest::setScenarioWindow();
  plottest::setPlotterPaper(0);
  const TickPlaces originOnly = {{0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}};
  for (Real spacing : {0.0L, -2.0L}) {
    SCOPED_TRACE(static_cast<double>(spacing));
    plottest::PlotterCapture capture;
    drawTicks(tickSize, Real48(spacing), Real48(spacing));
    EXPECT_EQ(capture.bytes(), tickBytes(originOnly));
  }
}

using FrameAndAxes = plottest::SceneScreenTest;

TEST_F(FrameAndAxes, UseThePensAndTheThinPenOnThePlotter) {
  plottest::PlotterCapture capture;
  plottest::setPlotterPaper(0);
  drawWorldFrame();
  EXPECT_EQ(plotState.penColour, 8);
  drawAxes();
  EXPECT_EQ(plotState.penColour, 8);
  EXPECT_EQ(capture.bytes(), testsupport::sceneFrameAndAxes);
}

TEST_F(FrameAndAxes, DrawInDarkGreyWithTicksInLightGreyOnTheScreen) {
  plottest::PlotterCapture capture;  // plot output stays off: nothing reaches the channel
  drawAxes();
  const plottest::PixelSpan axes = pixelsOf(8);
  EXPECT_EQ(axes.count, 640 + 466 - 1);  // the x axis on row 237, the y axis on column 236
  EXPECT_EQ(axes.left, 0);
  EXPECT_EQ(axes.right, 639);
  EXPECT_EQ(axes.top, 8);
  EXPECT_EQ(axes.bottom, 473);

  drawWorldFrame();
  drawTicks(tickSize, minorSpacing, majorSpacing);
  const plottest::PixelSpan ticks = pixelsOf(7);
  EXPECT_GT(ticks.count, 0);
  // No tick stands at -20: the frame's left column and bottom row keep their dark grey.
  const Framebuffer& fb = gfxFramebuffer();
  for (int y = 8; y <= 473; ++y)
    EXPECT_EQ(fb.at(0, y), 8) << "row " << y;
  for (int x = 0; x <= 639; ++x)
    EXPECT_EQ(fb.at(x, 473), 8) << "column " << x;
  EXPECT_EQ(capture.bytes(), "");
}

}  // namespace
