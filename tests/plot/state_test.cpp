// The plot state at start-up, the world window and the two views.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/runtime/runtime.h"
#include "plot/plot.h"
#include "tests/support/runtime_error.h"
#include "tests/support/tempdir.h"

namespace {

// Sixteen significant digits, the precision the window's values are known to.
std::string digits16(Real x) {
  // Fifteen decimals take at most 25 bytes here: sign, digit, point, 15 digits, an exponent such
  // as e+4932 and the closing zero.
  char text[40];
  std::snprintf(text, sizeof text, "%.15Le", static_cast<long double>(x));
  return text;
}

class PlotStateTest : public testing::Test {
 protected:
  void SetUp() override {
    plotState = PlotState{};
    // A fatal failure here also skips the test body, so an empty folder name can't turn the plot
    // file into a relative path in the working directory.
    ASSERT_FALSE(dir_.empty());
    // Has to be set before a test opens the channel, which then writes to this file instead of a
    // printer port.
    setenv("SCHNITT_LPT1", (dir_ / "lpt1.plt").c_str(), 1);
  }
  void TearDown() override {
    // Runs while temp_ still exists, as members are destroyed only after TearDown.
    plotState = PlotState{};
    unsetenv("SCHNITT_LPT1");
  }

  // Must stay declared before dir_, whose initialiser reads it.
  testsupport::TempDir temp_{"schnitt-state"};
  std::filesystem::path dir_ = temp_.path();
};

TEST_F(PlotStateTest, AfterLibraryInitOnlyTheChannelIsSet) {
  // These three fields get values other than their defaults, so the checks below prove that the
  // init resets them. The other fields are already zero from SetUp; for them the checks show only
  // that the init leaves them alone.
  plotState.plotOutputOn = true;
  plotState.plotOrientation = 1;
  plotState.currentPoint = Vec2{3, 4};
  plotLibraryInit();

  const PlotState& s = plotState;
  EXPECT_TRUE(s.plotChannel.isOpen());
  // The channel keeps its port name although the environment sends its bytes to a file.
  EXPECT_EQ(s.plotChannel.name().str(), "Lpt1");
  EXPECT_FALSE(s.plotOutputOn);
  EXPECT_EQ(s.plotOrientation, 0);
  EXPECT_EQ(s.currentPoint.x, 0.0L);
  EXPECT_EQ(s.currentPoint.y, 0.0L);

  EXPECT_EQ(s.paperCode, 0);
  EXPECT_EQ(s.penColour, 0);
  EXPECT_TRUE(s.plotFileName.empty());
  EXPECT_EQ(s.graphDriver, 0);
  EXPECT_EQ(s.graphMode, 0);
  EXPECT_TRUE(s.driverDir.empty());
  EXPECT_EQ(s.cmPerUnit, 0.0L);
  EXPECT_EQ(s.screenAspect, 0.0L);
  EXPECT_EQ(s.screenMaxX, 0);
  EXPECT_EQ(s.screenMaxY, 0);
  EXPECT_EQ(s.screenMaxColour, 0);
  EXPECT_EQ(s.paperWidth, 0);
  EXPECT_EQ(s.paperHeight, 0);
  EXPECT_EQ(s.worldWidth, 0.0L);
  EXPECT_EQ(s.worldHeight, 0.0L);
  EXPECT_FALSE(s.segmentVisible);
  for (const DeviceRect& r : {s.screenView, s.screenFit, s.plotterView, s.plotterFit}) {
    // The OR of the four edges is zero only if each edge is zero.
    EXPECT_EQ(r.left | r.bottom | r.right | r.top, 0);
  }
  for (const AxisMap& m : {s.screenMap, s.plotterMap}) {
    EXPECT_EQ(m.offsetX, 0.0L);
    EXPECT_EQ(m.offsetY, 0.0L);
    EXPECT_EQ(m.scaleX, 0.0L);
    EXPECT_EQ(m.scaleY, 0.0L);
  }
  for (const WorldRect& w : {s.world, s.clipWindow}) {
    EXPECT_EQ(w.xmin, 0.0L);
    EXPECT_EQ(w.ymin, 0.0L);
    EXPECT_EQ(w.xmax, 0.0L);
    EXPECT_EQ(w.ymax, 0.0L);
  }
  closePlotChannel();
}

// A value as known to sixteen significant digits: within one unit of the sixteenth.
testing::AssertionResult near16(Real actual, Real known) {
  // The tolerance is relative: for 54.094 it is about 5.4e-14. A known value of zero would allow
  // no difference at all.
  Real unit = 1e-15L * (known < 0 ? -known : known);
  Real diff = actual - known;
  if (diff < 0)
    diff = -diff;
  // A NaN fails this comparison and is reported as a mismatch.
  if (diff <= unit)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << digits16(actual) << " is not " << digits16(known);
}

struct WindowCase {
  Real cmPerUnit;
  Real width, height, xmax, ymax;  // to sixteen digits
  Real exactWidth;                 // every bit, after the stepwise extended rounding
};

TEST_F(PlotStateTest, WorldWindowFollowsTheScale) {
  // Doubling the scale halves the size, so the two exact widths share their mantissa and differ
  // only in the exponent. The far corner is the size plus -20: 39.4 gives 19.4, and 19.7 gives
  // -0.3.
  const WindowCase cases[] = {
      {0.5L, 54.09405815423514L, 39.4L, 34.09405815423514L, 19.4L, 0xd.86050c7e172c35ap+2L},
      {1.0L, 27.04702907711757L, 19.7L, 7.047029077117573L, -0.3L, 0xd.86050c7e172c35ap+1L},
  };
  for (const WindowCase& c : cases) {
    plotState = PlotState{};
    // The corner must be in place before the call, which derives xmax and ymax from it.
    plotState.world.xmin = -20.0L;
    plotState.world.ymin = -20.0L;
    setWorldWindow(c.cmPerUnit);
    const PlotState& s = plotState;
    SCOPED_TRACE(digits16(c.cmPerUnit));
    EXPECT_TRUE(near16(s.worldWidth, c.width));
    EXPECT_TRUE(near16(s.worldHeight, c.height));
    EXPECT_TRUE(near16(s.world.xmax, c.xmax));
    EXPECT_TRUE(near16(s.world.ymax, c.ymax));
    EXPECT_EQ(s.worldWidth, c.exactWidth);
    EXPECT_EQ(s.worldHeight, c.height) << "9.85 / scale * 2 is exact for these scales";
    EXPECT_EQ(s.world.xmax, s.worldWidth + -20.0L);
    EXPECT_EQ(s.world.ymax, s.worldHeight + -20.0L);
    EXPECT_EQ(s.world.xmin, -20.0L);
    EXPECT_EQ(s.world.ymin, -20.0L);
    EXPECT_EQ(s.clipWindow.xmin, s.world.xmin);
    EXPECT_EQ(s.clipWindow.ymin, s.world.ymin);
    EXPECT_EQ(s.clipWindow.xmax, s.world.xmax);
    EXPECT_EQ(s.clipWindow.ymax, s.world.ymax);
    EXPECT_EQ(s.cmPerUnit, 0.0L) << "the scale is an argument, not stored";
  }
}

TEST_F(PlotStateTest, WindowSizeDoesNotDependOnTheCorner) {
  setWorldWindow(0.5L);
  const Real width = plotState.worldWidth;
  const Real height = plotState.worldHeight;
  // The corner at 1e6 is the telling one: a sum of that size keeps bits only down to 2^-44, while
  // the width has them down to 2^-58. A width taken back from xmax - xmin would miss the exact
  // comparison.
  for (Vec2 corner : {Vec2{-20, -20}, Vec2{1e6L, -3.5L}, Vec2{-0.125L, 7}}) {
    plotState.world.xmin = corner.x;
    plotState.world.ymin = corner.y;
    setWorldWindow(0.5L);
    EXPECT_EQ(plotState.worldWidth, width);
    EXPECT_EQ(plotState.worldHeight, height);
    EXPECT_EQ(plotState.world.xmax, width + corner.x);
    EXPECT_EQ(plotState.world.ymax, height + corner.y);
  }
}

TEST_F(PlotStateTest, ScreenViewIsFixedWhateverTheDevice) {
  // A device size unlike the expected view, so that a view derived from it would fail.
  plotState.screenMaxX = 319;
  plotState.screenMaxY = 199;
  setScreenView();
  const DeviceRect& v = plotState.screenView;
  EXPECT_EQ(v.left, 0);
  EXPECT_EQ(v.bottom, 479);
  EXPECT_EQ(v.right, 639);
  EXPECT_EQ(v.top, 0);
}

TEST_F(PlotStateTest, PlotterViewComesFromThePaperExtents) {
  plotLibraryInit();
  plotterStart();  // plot output off: no extents
  setPlotterView();
  DeviceRect v = plotState.plotterView;
  EXPECT_EQ(v.left | v.bottom | v.right | v.top, 0);

  // Set only now because plotLibraryInit switches plot output off.
  plotState.plotOutputOn = true;
  plotterStart();
  setPlotterView();
  // v is a copy and has to be read again after the view changes.
  v = plotState.plotterView;
  EXPECT_EQ(v.left, 0);
  // Bottom is the smaller value here, the reverse of the screen view, where y grows downwards.
  EXPECT_EQ(v.bottom, 0);
  EXPECT_EQ(v.right, 10860);
  EXPECT_EQ(v.top, 7910);
  closePlotChannel();
}

TEST_F(PlotStateTest, ZeroScaleIsADivisionByZero) {
  // The statement runs in a child process, and the pattern is matched against its standard error,
  // hence the redirected output. If no error ends the run, the child exits with 0 and the test
  // fails.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the report goes to standard output
        runtimeStart();
        plotState.world.xmin = -20.0L;
        plotState.world.ymin = -20.0L;
        setWorldWindow(0.0L);
        fpuWait();
        std::_Exit(0);
      },
      testing::ExitedWithCode(200), testing::MatchesRegex(testsupport::runtimeErrorPattern(200)));
}

}  // namespace
