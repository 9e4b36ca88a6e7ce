// The plotter copy as a user switches it on: SCHNITT_PLOTTER=on sends the whole drawing to the
// printer port, here a plot file, and a real HP-GL reader (hp2xx) draws the same picture from it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/screen/graphics.h"
#include "plot/plot.h"
#include "plot/plotter/plotter.h"
#include "scenario/scenario.h"
#include "tests/support/child.h"
#include "tests/support/plot_stream.h"
#include "tests/support/png.h"
#include "tests/support/report.h"
#include "tests/support/runtime_error.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::Outcome;
using testsupport::readFile;

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

class PlotterCopy : public testing::Test {
 protected:
  // The program run offscreen to the end of its empty standard input, with the printer port and
  // the screenshot in the test's directory.
  Outcome runWith(const std::vector<std::string>& extra, const std::string& tag) {
    std::vector<std::string> env = {"SCHNITT_DISPLAY=offscreen", "SCHNITT_LPT1=" + lpt1(tag),
                                    "SCHNITT_SCREENSHOT=" + shot(tag)};
    env.insert(env.end(), extra.begin(), extra.end());
    return testsupport::run({testsupport::programPath(), {}, testsupport::cleanEnvironment(env)});
  }
  std::string lpt1(const std::string& tag) const { return dir_.file(tag + ".plt"); }
  std::string shot(const std::string& tag) const { return dir_.file(tag + ".png"); }

  // What the plot library writes for the scene, its steps run in this process with the copy on:
  // set-up, frame, axes, ticks, line, circle, report, end.
  std::string libraryStream() {
    const std::string file = dir_.file("library.plt");
    setenv("SCHNITT_DISPLAY", "offscreen", 1);
    unsetenv("SCHNITT_SCREENSHOT");
    setenv("SCHNITT_LPT1", file.c_str(), 1);
    plotState = PlotState{};
    plotLibraryInit();
    setupRunPlot(true);
    drawAndReport();
    plotterEnd();
    closePlotChannel();
    gfxClose();
    return readFile(file);
  }

  testsupport::TempDir dir_;
};

TEST_F(PlotterCopy, OnWritesTheWholePlotAndLeavesTheScreenAsItWas) {
  const Outcome plain = runWith({}, "plain");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  const Outcome on = runWith({"SCHNITT_PLOTTER=on"}, "on");
  ASSERT_EQ(on.status, 0) << on.out << on.err;
  EXPECT_EQ(on.out, plain.out);
  EXPECT_EQ(on.err, plain.err);
  EXPECT_EQ(readFile(shot("on")), readFile(shot("plain"))) << "the copy changes the screen";

  const std::string plot = readFile(lpt1("on"));
  EXPECT_TRUE(plot.starts_with(testsupport::plotterSetUp + "RO90" + testsupport::sceneFrameAndAxes))
      << plot.substr(0, 200);
  // The report from the top of the A4 landscape paper, then the end.
  EXPECT_TRUE(plot.ends_with(testsupport::labels(testsupport::builtInReport, 7770) +
                             testsupport::plotterEndSequence))
      << plot.substr(plot.size() > 400 ? plot.size() - 400 : 0);
  EXPECT_EQ(plot, libraryStream());
}

TEST_F(PlotterCopy, UnsetEmptyOrOffKeepsTheRunAsItIs) {
  const Outcome plain = runWith({}, "plain");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  EXPECT_EQ(readFile(lpt1("plain")), "") << "nothing reaches the printer port";
  for (const char* value : {"", "off"}) {
    SCOPED_TRACE(std::string("SCHNITT_PLOTTER=") + value);
    const std::string tag = std::string("off-") + value;
    const Outcome off = runWith({std::string("SCHNITT_PLOTTER=") + value}, tag);
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.out, plain.out);
    EXPECT_EQ(off.err, plain.err);
    EXPECT_TRUE(exists(lpt1(tag))) << "the printer port is opened as before";
    EXPECT_EQ(readFile(lpt1(tag)), "");
    EXPECT_EQ(readFile(shot(tag)), readFile(shot("plain")));
  }
}

TEST_F(PlotterCopy, AnyOtherValueIsOneLineAndStatusTwoBeforeAnythingIsOpened) {
  struct Wrong {
    const char* value;
    const char* shown;  // as the message shows it
  };
  for (const Wrong& w : {Wrong{"ON", "ON"}, Wrong{"1", "1"}, Wrong{"on ", "on "},
                         Wrong{"yes", "yes"}, Wrong{"o\nn", "o\\x0An"}}) {
    SCOPED_TRACE(w.shown);
    const Outcome wrong = runWith({std::string("SCHNITT_PLOTTER=") + w.value}, "wrong");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, std::string("schnitt: SCHNITT_PLOTTER is '") + w.shown +
                             "'; allowed values: on, off (or empty, or unset)\n");
    EXPECT_FALSE(exists(lpt1("wrong"))) << "the printer port was opened";
    EXPECT_FALSE(exists(shot("wrong"))) << "the screen was drawn";
  }
}

TEST_F(PlotterCopy, AFailedWriteIsTheRunTimeError) {
  // A node of the kernel's always-full device in the test's own folder: every write is ENOSPC.
  const std::string full = dir_.device("full", 1, 7);
  if (full.empty())
    GTEST_SKIP() << "cannot make a device node in " << dir_.path();
  const Outcome outcome =
      testsupport::run({testsupport::programPath(),
                        {},
                        testsupport::cleanEnvironment({"SCHNITT_DISPLAY=offscreen",
                                                       "SCHNITT_PLOTTER=on", "SCHNITT_LPT1=" + full,
                                                       "SCHNITT_SCREENSHOT=" + shot("full")})});
  EXPECT_EQ(outcome.status, 159) << outcome.out << outcome.err;
  EXPECT_TRUE(testsupport::isRuntimeErrorReport(outcome.out, 159)) << outcome.out;
}

// hp2xx's picture: ink is darker than mid-grey.
struct Picture : testsupport::GreyPicture {
  bool ink(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && grey[y * width + x] < 128;
  }
  // Ink within `r` pixels of (x, y).
  bool inkNear(int x, int y, int r) const {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (ink(x + dx, y + dy))
          return true;
    return false;
  }
};

TEST_F(PlotterCopy, Hp2xxReadsThePlotAndDrawsTheScene) {
  const std::string hp2xx = testsupport::findExecutable("hp2xx");
  if (hp2xx.empty())
    GTEST_SKIP() << "hp2xx is not installed (tools/setup.sh installs it)";
  const Outcome on = runWith({"SCHNITT_PLOTTER=on"}, "on");
  ASSERT_EQ(on.status, 0) << on.out << on.err;

  const std::string png = dir_.file("hp2xx.png");
  // Its swap file goes to the test's folder too.
  const Outcome read =
      testsupport::run({hp2xx,
                        {"-q", "-m", "png", "-s", dir_.file("hp2xx.swp"), "-f", png, lpt1("on")},
                        testsupport::cleanEnvironment({})});
  ASSERT_EQ(read.status, 0) << read.out << read.err;
  Picture picture;
  std::string why;
  ASSERT_TRUE(testsupport::readGreyPng(png, picture, why)) << why;

  // hp2xx turns the paper by the plotter's "RO90": plotter x runs up the picture, plotter y from
  // right to left. The frame is the drawing's outline: its ink box is the paper's 0..10859 by
  // 0..7909, and the picture is scaled into it.
  int left = picture.width, right = -1, top = picture.height, bottom = -1;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      if (picture.ink(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_GT(right - left, 100) << "too little drawn to look at";
  ASSERT_GT(bottom - top, 100);
  const double aspect = double(right - left) / double(bottom - top);
  EXPECT_NEAR(aspect, 7909.0 / 10859.0, 0.01) << "the frame is not the paper's shape";

  const auto column = [&](int plotterY) {
    return left + int(std::lround((7909.0 - plotterY) / 7909.0 * (right - left)));
  };
  const auto row = [&](int plotterX) {
    return bottom - int(std::lround(plotterX / 10859.0 * (bottom - top)));
  };
  const auto inkAt = [&](DevicePoint p) { return picture.inkNear(column(p.y), row(p.x), 2); };

  libraryStream();  // leaves the plot library with the scene's mappings
  const auto plotterOf = [](Vec2 world) {
    DevicePoint screen;
    DevicePoint plotter;
    worldToDevice(world, screen, plotter);
    return plotter;
  };

  // Frame, axes and the line, sampled along their whole length.
  for (int i = 0; i <= 40; ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    const std::int16_t alongX = static_cast<std::int16_t>(10859 * i / 40);
    const std::int16_t alongY = static_cast<std::int16_t>(7909 * i / 40);
    EXPECT_TRUE(inkAt({alongX, 0})) << "frame, bottom";
    EXPECT_TRUE(inkAt({alongX, 7909})) << "frame, top";
    EXPECT_TRUE(inkAt({0, alongY})) << "frame, left";
    EXPECT_TRUE(inkAt({10859, alongY})) << "frame, right";
    const Real x = -20.0L + i * (plotState.world.xmax + 20.0L) / 40;
    const Real y = -20.0L + i * (plotState.world.ymax + 20.0L) / 40;
    EXPECT_TRUE(inkAt(plotterOf({x, 0.0L}))) << "x axis at " << static_cast<double>(x);
    EXPECT_TRUE(inkAt(plotterOf({0.0L, y}))) << "y axis at " << static_cast<double>(y);
    EXPECT_TRUE(inkAt(plotterOf({-3.99999999L, y}))) << "the line at " << static_cast<double>(y);
  }
  // The circle's 80 corners.
  for (int i = 0; i < 80; ++i) {
    Vec2 corner;
    circlePoint(circle, (i * (twoPi / 80)) + 0, corner.x, corner.y);
    EXPECT_TRUE(inkAt(plotterOf(corner))) << "circle corner " << i;
  }
  // Inside the circle, away from the axes, the line and the report, the paper stays blank.
  for (Vec2 blank : {Vec2{6.0L, 5.0L}, Vec2{10.0L, -6.0L}, Vec2{25.0L, 12.0L}})
    EXPECT_FALSE(inkAt(plotterOf(blank))) << "ink at (" << static_cast<double>(blank.x) << ", "
                                          << static_cast<double>(blank.y) << ")";
}

}  // namespace
