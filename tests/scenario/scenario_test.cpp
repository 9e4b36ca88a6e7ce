// The scene drawing and the report, observed through what the plot library puts on the plot
// channel and on the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "platform/runtime/runtime.h"
#include "platform/screen/graphics.h"
#include "plot/plot.h"
#include "plot/plotter/plotter.h"
#include "scenario/scenario.h"
#include "tests/support/plot_capture.h"
#include "tests/support/plot_stream.h"
#include "tests/support/report.h"

namespace {

// One pen move on the plot channel: "PU;PA" or "PD;PA" with its position.
struct PenMove {
  bool down;
  int x;
  int y;
  friend bool operator==(const PenMove&, const PenMove&) = default;
};

// The scene's plot set up as the program does it, but with the plotter copy on and the channel on
// a file, so that every drawing step can be read back as HP-GL. Each test starts from a fresh state
// and an emptied channel.
class PlotRun : public testing::Test {
 protected:
  void SetUp() override {
    runtimeStart();  // a division by zero must stop the run, as in the program
    setenv("SCHNITT_DISPLAY", "offscreen", 1);
    unsetenv("SCHNITT_SCREENSHOT");

    plotState = PlotState{};
    line = Line2{};
    circle = Circle2{};
    hitCount = 0;
    param1 = param2 = 0;
    hit1 = hit2 = Vec2{};

    plotLibraryInit();
    setupRunPlot(true);
    openPlotChannel(channelLpt1);  // empties the file: only what the test draws is in it
  }

  void TearDown() override {
    gfxClose();
    if (plotState.plotChannel.isOpen())
      closePlotChannel();
  }

  // Everything written since SetUp; closes the channel so that its buffer reaches the file.
  std::string channelBytes() { return capture_.bytes(); }

  static std::vector<PenMove> penMoves(const std::string& bytes) {
    static const std::regex move("P([UD]);PA(-?[0-9]+),(-?[0-9]+);");
    std::vector<PenMove> moves;
    for (std::sregex_iterator it(bytes.begin(), bytes.end(), move), end; it != end; ++it) {
      moves.push_back({(*it)[1] == "D", std::stoi((*it)[2]), std::stoi((*it)[3])});
    }
    return moves;
  }

  // The plotter image of a world point, as the library maps it.
  static PenMove plotterPoint(Vec2 p, bool down) {
    DevicePoint screen;
    DevicePoint plotter;
    worldToDevice(p, screen, plotter);
    return {down, plotter.x, plotter.y};
  }

  testsupport::PlotterCapture capture_{false};  // opened after the set-up, which writes to it
};

const Circle2 sceneCircle{{6.0L, 0.0L}, 10.0L};

TEST(TwoPi, IsTheExtendedValueNearestToIt) {
  // pi = 0xC90FDAA22168C234 C4C6... x 2^-62: the first dropped bit is 1, so the nearest 64-bit
  // significand ends in ...C235.
  EXPECT_EQ(twoPi, static_cast<Real>(0xC90FDAA22168C235ULL) * 0x1p-61);
}

TEST_F(PlotRun, CircleOfEightyChordsMovesOnceAndDrawsEightyOneFromItsStartRoundToTwoPi) {
  plotState.penColour = 15;
  drawCircle(sceneCircle, 0.0L, twoPi, 80);

  const Real step = twoPi / 80;
  Real lastX = 0;
  Real lastY = 0;
  circlePoint(sceneCircle, (80 * step) + 0, lastX, lastY);
  EXPECT_EQ(plotState.currentPoint.x, lastX);
  EXPECT_EQ(plotState.currentPoint.y, lastY);
  EXPECT_EQ(lastX, 16.0L);
  EXPECT_LT(realAbs(lastY), 1e-17L);

  const std::string bytes = channelBytes();
  const std::vector<PenMove> moves = penMoves(bytes);
  ASSERT_EQ(moves.size(), 1u + 2u * 81u);
  const PenMove start = plotterPoint({16.0L, 0.0L}, false);
  EXPECT_EQ(moves[0], start) << "the move to the start point";
  for (int i = 0; i <= 80; ++i) {
    const PenMove& from = moves[1 + 2 * i];
    const PenMove& to = moves[2 + 2 * i];
    ASSERT_FALSE(from.down) << "chord " << i;
    ASSERT_TRUE(to.down) << "chord " << i;
    Vec2 vertex;
    circlePoint(sceneCircle, (i * step) + 0, vertex.x, vertex.y);
    EXPECT_EQ(to, plotterPoint(vertex, true)) << "chord " << i << " ends at vertex " << i;
    const PenMove& previous = i == 0 ? moves[0] : moves[2 * i];
    EXPECT_EQ(from.x, previous.x) << "chord " << i << " starts where the last one ended";
    EXPECT_EQ(from.y, previous.y) << "chord " << i;
  }
  EXPECT_EQ(moves[2].x, start.x) << "the first chord is a dot at the start point";
  EXPECT_EQ(moves[2].y, start.y);
  EXPECT_EQ(moves.back().x, start.x) << "the polygon closes on its start point";
  EXPECT_EQ(moves.back().y, start.y);

  const std::regex pen("SP([0-9]+);");
  int pens = 0;
  for (std::sregex_iterator it(bytes.begin(), bytes.end(), pen), end; it != end; ++it, ++pens) {
    EXPECT_EQ((*it)[1], "15") << "the chords are drawn with the pen colour";
  }
  EXPECT_EQ(pens, 81);
}

TEST_F(PlotRun, CircleWithNegativeOrZeroChordsOnlyMovesOrDrawsItsStartPoint) {
  const Framebuffer before = gfxFramebuffer();
  drawCircle(sceneCircle, 0.0L, twoPi, -1);
  EXPECT_EQ(plotState.currentPoint.x, 16.0L);
  EXPECT_EQ(plotState.currentPoint.y, 0.0L);
  EXPECT_TRUE(gfxFramebuffer() == before) << "a negative count draws nothing";
  const PenMove start = plotterPoint({16.0L, 0.0L}, false);
  EXPECT_EQ(penMoves(channelBytes()), std::vector<PenMove>{start});

  // No step is divided out for zero chords: the start point alone is drawn, and the traps armed
  // in SetUp would have ended the run on a division by zero.
  openPlotChannel(channelLpt1);
  drawCircle(sceneCircle, 0.0L, twoPi, 0);
  const PenMove dot = plotterPoint({16.0L, 0.0L}, true);
  EXPECT_EQ(penMoves(channelBytes()), (std::vector<PenMove>{start, start, dot}));
  EXPECT_EQ(plotState.currentPoint.x, 16.0L);
}

TEST_F(PlotRun, BuiltInSceneIsATangentReportedInSixLinesOnScreenAndPlotter) {
  setupScenario();
  EXPECT_NE(line.dir.y, 1.0L) << "the direction's length carries the epsilon";
  EXPECT_NEAR(static_cast<double>(line.dir.y), 0.9999999999995, 1e-16);
  intersectLineCircle(line, circle, hitCount, param1, param2, hit1, hit2);
  ASSERT_EQ(hitCount, 1);

  const std::vector<std::string>& expected = testsupport::builtInReport;
  const ReportLines lines = reportLines();
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(lines[i].str(), expected[i]) << "line " << i + 1;
  for (int i = 6; i < 10; ++i)
    EXPECT_TRUE(lines[i].empty()) << "line " << i + 1;

  // buildReport hands exactly these six lines on, and they reach the plotter as labels.
  buildReport();
  EXPECT_EQ(testsupport::labelTexts(channelBytes()), expected);
}

struct ResultCase {
  const char* name;
  std::int16_t count;
  Vec2 p1;
  Vec2 p2;
  const char* sixthLine;
};

class ResultLine : public PlotRun, public testing::WithParamInterface<ResultCase> {};

TEST_P(ResultLine, SaysWhatTheIntersectionFound) {
  const ResultCase& c = GetParam();
  setupScenario();
  hitCount = c.count;
  hit1 = c.p1;
  hit2 = c.p2;
  const ReportLine sixth = reportLines()[5];
  EXPECT_EQ(sixth.str(), c.sixthLine);
  EXPECT_LE(sixth.size(), 80u);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ResultLine,
    testing::Values(ResultCase{"none", 0, {}, {}, "Gerade schneidet den Kreis nicht"},
                    ResultCase{"two",
                               2,
                               {-4.0L, -8.0L},
                               {16.0L, 0.125L},
                               "2 Schnittpunkte:  Punkt1:(-4.00/-8.00)    Punkt2:(16.00/ 0.13)"},
                    // Four ten-character numbers make 82 characters: the last two are cut.
                    ResultCase{"twoLong",
                               2,
                               {123456789.125L, -12345678.5L},
                               {-1234567.25L, 98765432.1L},
                               "2 Schnittpunkte:  Punkt1:(123456789./-12345678.)    "
                               "Punkt2:(-1234567.2/98765432."},
                    ResultCase{"unknown", 3, {}, {}, "Schnittpunktzahl unbekannt: 3"}),
    [](const testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

}  // namespace
