// The screen and plotter mappings of the scenario's window, the fit decision, clamping and the two
// ways of turning a real into a device coordinate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "plot/devices.h"
#include "tests/plot/screen_and_channel.h"
#include "tests/support/runtime_error.h"

namespace {

using plottest::PlotTest;

struct Mapped {
  Vec2 world;
  DevicePoint device;
};

void expectMaps(const std::vector<Mapped>& rows, bool plotter) {
  for (const Mapped& row : rows) {
    DevicePoint screen{-999, -999};
    DevicePoint paper{-999, -999};
    worldToDevice(row.world, screen, paper);
    const DevicePoint got = plotter ? paper : screen;
    EXPECT_EQ(got.x, row.device.x) << "world (" << static_cast<double>(row.world.x) << ", "
                                   << static_cast<double>(row.world.y) << ")";
    EXPECT_EQ(got.y, row.device.y) << "world (" << static_cast<double>(row.world.x) << ", "
                                   << static_cast<double>(row.world.y) << ")";
  }
}

void expectRect(DeviceRect r, DeviceRect want) {
  EXPECT_EQ(r.left, want.left);
  EXPECT_EQ(r.bottom, want.bottom);
  EXPECT_EQ(r.right, want.right);
  EXPECT_EQ(r.top, want.top);
}

struct ScreenCase {
  const char* name;
  Real aspect;
  Real scaleY;
  DeviceRect fit;
  DevicePoint corner;  // the image of the world's upper-right corner
  std::vector<Mapped> points;
};

class ScreenMap : public PlotTest, public testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenMap, FitsTheScenarioWindowByWidth) {
  const ScreenCase& c = GetParam();
  plottest::setScenarioWindow(c.aspect);
  const AxisMap& m = plotState.screenMap;

  EXPECT_NEAR(static_cast<double>(m.scaleX), 11.81275766329192, 1e-12);
  EXPECT_EQ(m.scaleX, 639.0L / plotState.worldWidth);  // width-fit: w over the world's width
  EXPECT_EQ(m.scaleY, m.scaleX * c.aspect);
  EXPECT_NEAR(static_cast<double>(m.scaleY), static_cast<double>(c.scaleY), 1e-12);
  expectRect(plotState.screenFit, c.fit);
  EXPECT_EQ(m.offsetX, 236);
  EXPECT_EQ(m.offsetY, 237);
  expectMaps(c.points, false);
  expectMaps({{{plotState.world.xmax, plotState.world.ymax}, c.corner}}, false);
}

INSTANTIATE_TEST_SUITE_P(Aspects, ScreenMap,
                         testing::Values(ScreenCase{"square",
                                                    1.0L,
                                                    11.81275766329192L,
                                                    {0, 473, 639, 6},
                                                    {639, 8},
                                                    {{{-20, -20}, {0, 473}},
                                                     {{0, 0}, {236, 237}},
                                                     {{10, 5}, {354, 178}},
                                                     {{-30, 0}, {0, 237}},
                                                     {{-30, 5}, {0, 178}},
                                                     {{50, 30}, {639, 8}}}},
                                         ScreenCase{"tall",
                                                    0.775L,
                                                    9.154887189051237L,
                                                    {0, 420, 639, 59},
                                                    {639, 59},
                                                    {{{-20, -20}, {0, 420}},
                                                     {{0, 0}, {236, 237}},
                                                     {{10, 5}, {354, 191}},
                                                     {{-30, 0}, {0, 237}},
                                                     {{50, 30}, {639, 59}}}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PaperCase {
  const char* name;
  std::uint8_t orientation;
  Real scale;
  DeviceRect fit;
  Real offsetX, offsetY;
  DevicePoint corner;
  std::vector<Mapped> points;
};

class PlotterMap : public PlotTest, public testing::WithParamInterface<PaperCase> {};

TEST_P(PlotterMap, FitsTheScenarioWindowOnA4) {
  const PaperCase& c = GetParam();
  plottest::setScenarioWindow();
  plottest::setPlotterPaper(c.orientation);
  const AxisMap& m = plotState.plotterMap;

  EXPECT_EQ(m.scaleX, m.scaleY);
  EXPECT_NEAR(static_cast<double>(m.scaleX), static_cast<double>(c.scale), 1e-11);
  expectRect(plotState.plotterFit, c.fit);
  EXPECT_EQ(m.offsetX, c.offsetX);
  EXPECT_EQ(m.offsetY, c.offsetY);
  expectMaps(c.points, true);
  expectMaps({{{plotState.world.xmax, plotState.world.ymax}, c.corner}}, true);
}

INSTANTIATE_TEST_SUITE_P(
    Orientations, PlotterMap,
    testing::Values(
        // The corner (-20, -20) maps to x = -0.228..., truncated toward zero to 0; the upper
        // right corner to 10859.77..., truncated to 10859.
        PaperCase{"landscape",
                  0,
                  200.7614213197970L,
                  {0, 0, 10860, 7910},
                  4015,
                  4015,
                  {10859, 7909},
                  {{{-20, -20}, {0, 0}}, {{0, 0}, {4015, 4015}}, {{10, 5}, {6022, 5018}}}},
        PaperCase{"portrait",
                  1,
                  146.2267810902020L,
                  {0, 2549, 7910, 8311},
                  2924,
                  5473,
                  {7909, 8309},
                  {{{-20, -20}, {0, 2548}}, {{0, 0}, {2924, 5473}}, {{10, 5}, {4386, 6204}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 100 x 114 view and a 10 x 11.4 world have exactly the same ratio in extended arithmetic, yet
// the two fits give different last bits: the height fit divides 114 by 11.4 and lands just below
// 10, the width fit would give exactly 10. An equal ratio must take the height fit.
TEST_F(PlotTest, EqualRatiosTakeTheHeightFit) {
  PlotState& s = plotState;
  s.worldWidth = 100 * 0.1_r;
  s.worldHeight = 114 * 0.1_r;
  ASSERT_EQ(Real{100} / 114, s.worldWidth / s.worldHeight);

  s.screenView = {0, 114, 100, 0};
  s.screenAspect = 1;
  s.plotterView = {0, 0, 100, 114};
  s.plotOutputOn = true;
  computeMappings();

  for (const AxisMap* m : {&s.screenMap, &s.plotterMap}) {
    EXPECT_EQ(m->scaleY, 114 / s.worldHeight);
    EXPECT_EQ(m->scaleX, m->scaleY);
    EXPECT_NE(m->scaleX, 10.0L);
  }
  expectRect(s.screenFit, {0, 114, 100, 0});
  expectRect(s.plotterFit, {0, 0, 100, 114});
}

// With a unit mapping the raw value is the world coordinate itself.
TEST_F(PlotTest, ScreenRoundsHalfUpAndPlotterTruncates) {
  PlotState& s = plotState;
  s.world = {-100000, -100000, 100000, 100000};
  s.screenMap = {0, 0, 1, -1};  // device y = 0 - (-1) y = y
  s.plotterMap = {0, 0, 1, 1};
  s.plotOutputOn = true;

  struct Row {
    Real raw;
    std::int16_t screen, plotter;
  };
  // Just under one half, by an amount the sum with 0.5 still holds (one unit of 1's last place).
  const Real below = 0.5L - 0x1p-64L;
  const Row rows[] = {
      {0, 0, 0},
      {0.5L - 1, 0, 0},  // -0.5 plus one half is 0
      {below, 0, 0},
      {0.5L, 1, 0},
      {7.5L, 8, 7},
      {realNextAfter(7.5, 0), 7, 7},
      {-0.228_r, 0, 0},  // toward zero, not down
      {10859.77_r, 10860, 10859},
      {-3.7_r, -3, -3},  // -3.2 truncates toward zero on the screen too
  };
  for (const Row& r : rows) {
    DevicePoint screen;
    DevicePoint plotter;
    worldToDevice({r.raw, r.raw}, screen, plotter);
    EXPECT_EQ(screen.x, r.screen) << static_cast<double>(r.raw);
    EXPECT_EQ(screen.y, r.screen) << static_cast<double>(r.raw);
    EXPECT_EQ(plotter.x, r.plotter) << static_cast<double>(r.raw);
    EXPECT_EQ(plotter.y, r.plotter) << static_cast<double>(r.raw);
  }
}

// A point whose device coordinate does not fit (beyond 32 bits for the truncation, beyond 16 bits
// for the field) ends the run with the overflow error instead of landing elsewhere on the device;
// the largest values that fit are kept.
TEST_F(PlotTest, DeviceCoordinatesThatDoNotFitAreAnOverflow) {
  struct Row {
    const char* name;
    Real raw;
    bool plotterOnly;  // the screen adds 0.5 first, so the row is asked of the plotter alone
    int code;          // 0: maps to `kept`
    std::int16_t kept;
  };
  const Row rows[] = {
      {"largest 16-bit", 32767.9L, true, 0, 32767},
      {"smallest 16-bit", -32768.9L, true, 0, -32768},
      {"past 16 bits", 32768, true, 205, 0},
      {"below 16 bits", -32769, true, 205, 0},
      {"past 32 bits", 1e20L, false, 205, 0},
      {"below 32 bits", -1e20L, false, 205, 0},
      {"just past 2^31", 2147483648.0L, true, 205, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto map = [&r] {
      PlotState& s = plotState;
      s.world = {-1e30L, -1e30L, 1e30L, 1e30L};
      s.screenMap = r.plotterOnly ? AxisMap{0, 0, 0, 0} : AxisMap{0, 0, 1, -1};
      s.plotterMap = {0, 0, 1, 1};
      s.plotOutputOn = true;
      DevicePoint screen;
      DevicePoint plotter;
      worldToDevice({r.raw, r.raw}, screen, plotter);
      return plotter;
    };
    if (r.code == 0) {
      const DevicePoint p = map();
      EXPECT_EQ(p.x, r.kept);
      EXPECT_EQ(p.y, r.kept);
      continue;
    }
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);  // the report goes to standard output
          map();
          std::_Exit(0);
        },
        testing::ExitedWithCode(r.code),
        testing::MatchesRegex(testsupport::runtimeErrorPattern(r.code)));
  }
}

// A batch maps a point onto the screen, which nobody sees, only where its mapping could fault:
// where the fitted map takes the world window's ends past the 16-bit coordinates (its offset
// wrapped in 32 bits: a narrow world 45 million units from the origin) or the point is none.
TEST_F(PlotTest, UnseenScreenPointsKeepTheFaultsOfTheirMapping) {
  plottest::setScenarioWindow();
  const WorldRect& w = plotState.world;
  for (const Vec2 p : {Vec2{w.xmin, w.ymin}, Vec2{w.xmax, w.ymax}, Vec2{0, 0}, Vec2{10, 5}})
    EXPECT_TRUE(screenImageCannotFault(p)) << static_cast<double>(p.x);
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  for (const Vec2 p : {Vec2{nan, 0}, Vec2{0, nan}, Vec2{w.xmax + 1, 0}, Vec2{0, w.ymin - 1}})
    EXPECT_FALSE(screenImageCannotFault(p)) << static_cast<double>(p.x);
  // Unseen, a point that is no number still ends the run as its mapping does.
  for (const Vec2 p : {Vec2{nan, 0}, Vec2{0, nan}}) {
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          screenPointsUnseen(true);
          toDevices(p);
          std::_Exit(0);
        },
        testing::ExitedWithCode(207), testing::MatchesRegex(testsupport::runtimeErrorPattern(207)));
  }

  PlotState& s = plotState;
  s.worldWidth = 1;
  s.worldHeight = 10;
  s.world.xmin = -(2147483648.0L - 0.5L) / (479.0L / 10);  // -xmin * scaleX just below 2^31
  s.world.ymin = 0;
  fitScreenMap();
  EXPECT_GT(s.screenFit.left, 0);
  EXPECT_LT(s.screenMap.offsetX, 0) << "the offset wraps";
  EXPECT_FALSE(screenImageCannotFault({s.world.xmin, 0}));
  for (const bool unseen : {false, true}) {
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          screenPointsUnseen(unseen);
          DevicePoint screen;
          DevicePoint plotter;
          worldToDevice({s.world.xmin, 5}, screen, plotter);
          std::_Exit(0);
        },
        testing::ExitedWithCode(205), testing::MatchesRegex(testsupport::runtimeErrorPattern(205)))
        << unseen;
  }
}

TEST_F(PlotTest, PlotOutputOffLeavesThePlotterAlone) {
  PlotState& s = plotState;
  const AxisMap sentinelMap{1, 2, 3, 4};
  const DeviceRect sentinelRect{5, 6, 7, 8};
  s.plotterMap = sentinelMap;
  s.plotterFit = sentinelRect;
  s.plotterView = {0, 0, 0, 0};  // an empty view: fitting it would divide zero by zero
  plottest::setScenarioWindow();
  computeMappings();

  EXPECT_EQ(s.plotterMap.offsetX, 1);
  EXPECT_EQ(s.plotterMap.scaleY, 4);
  expectRect(s.plotterFit, sentinelRect);

  DevicePoint screen;
  DevicePoint plotter{-7, 42};
  worldToDevice({10, 5}, screen, plotter);
  EXPECT_EQ(plotter.x, -7);
  EXPECT_EQ(plotter.y, 42);
  EXPECT_EQ(screen.x, 354);
}

}  // namespace
