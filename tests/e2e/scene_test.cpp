// The user's own scene from the command line: the three answers drawn where the mapping puts them
// and reported as the report formats them, bad input refused before anything is opened, and the
// extreme values each ending in a sound picture or a run-time error.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "plot/plot.h"
#include "scenario/geometry.h"
#include "scenario/scenario.h"
#include "tests/support/child.h"
#include "tests/support/plot_stream.h"
#include "tests/support/png.h"
#include "tests/support/report.h"
#include "tests/support/runtime_error.h"
#include "tests/support/scene.h"
#include "tests/support/tempdir.h"

namespace {

// Runs the program as a child process with scene options and checks its exit status, its output
// and the files it leaves. Good scenes are held against the expected report, read back from the
// plot file's labels, and against screenshot pixels at places that ScreenOf computes in the test's
// own process with the plot library's mapping. SceneRun supplies the folder and the environment
// for each run, and tables of cases drive the tests for the three answers, refused input and
// extreme values. The mapping works through the global plotState, so ScreenOf puts its saved state
// back before it maps a point.
enum Colour { black = 0, green = 2, white = 15 };

using testsupport::labelTexts;

// The names in a folder, "." and ".." left out.
std::vector<std::string> folderEntries(const std::string& path) {
  // A folder that cannot be opened gives an empty list, the same as an empty folder. The names
  // stay in the order readdir gives them, unsorted, and the refusal test compares two such lists
  // as they are.
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      // Copied into a string at once, because the next readdir on the same stream may overwrite
      // the entry.
      const std::string name = entry->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

// Where the screen puts a world point for a scale and a corner: the plot library's own mapping on
// the offscreen device (aspect 1), so that a picture is checked at the places the run must use.
class ScreenOf {
 public:
  // The corner and the aspect go into plotState before the calls that build the window and the
  // map, since those calls are passed nothing but the scale. Starting from a fresh PlotState keeps
  // the previous case's values out. The finished window and map are then copied into the object,
  // so that later changes to the global do not alter them.
  ScreenOf(Real cmPerUnit, Real xmin, Real ymin) {
    plotState = PlotState{};
    plotState.world.xmin = xmin;
    plotState.world.ymin = ymin;
    plotState.screenAspect = 1;
    setWorldWindow(cmPerUnit);
    setScreenView();
    fitScreenMap();
    world_ = plotState.world;
    map_ = plotState.screenMap;
  }
  // The comparisons are strict, so a point exactly on the window's edge counts as outside. The
  // pixel checks ask this before they read the picture, because the lookup itself tests no bounds.
  bool inside(Vec2 p) const {
    return p.x > world_.xmin && p.x < world_.xmax && p.y > world_.ymin && p.y < world_.ymax;
  }
  // Although const, this writes the global plotState: worldToDevice takes its window and map from
  // there, so the saved ones are put back on each call. The plotter's point is a required output
  // that is thrown away.
  std::pair<int, int> operator()(Vec2 p) const {
    plotState.world = world_;
    plotState.screenMap = map_;
    plotState.plotOutputOn = false;
    DevicePoint screen;
    DevicePoint plotter;
    worldToDevice(p, screen, plotter);
    return {screen.x, screen.y};
  }

 private:
  WorldRect world_;
  AxisMap map_;
};

// GoogleTest builds a new fixture object for each test, so each test starts with its own folder.
// Runs within one test share that folder, and a later run finds the files of an earlier one.
class SceneRun : public testing::Test {
 protected:
  // The program with these arguments, offscreen, standard input /dev/null, the printer port and
  // the screenshot of the environment in the test's folder.
  testsupport::Outcome run(const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {}) {
    // The printer port is pointed into the test's folder for each run; without SCHNITT_LPT1 the
    // program would use its default device. The caller's own settings are appended after these
    // two.
    std::vector<std::string> all = {"SCHNITT_DISPLAY=offscreen", "SCHNITT_LPT1=" + lpt1()};
    all.insert(all.end(), env.begin(), env.end());
    return testsupport::run({testsupport::programPath(), args, testsupport::cleanEnvironment(all)});
  }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string lpt1() const { return dir_.file("lpt1"); }
  testsupport::TempDir dir_;
};

// The scene is written out by hand beside the arguments, not parsed from them, so a change to one
// needs the same change to the other. The field hits is the number of common points, 0, 1 or 2,
// that the solver must return for that scene.
struct Answer {
  const char* name;
  std::vector<std::string> args;
  Scene scene;  // as the arguments give it
  std::vector<std::string> report;
  int hits;
};

using testsupport::sceneWith;

std::vector<std::string> reportOf(
    const std::string& line2, const std::string& line6,
    const std::string& line3 = "Kreis: Punkt( 6.00/ 0.00) Radius(10.00)",
    const std::string& line4 = "Weltgrenzen: X von -20.0 bis  34.1   Y von -20.0 bis  19.4",
    const std::string& line5 = "1 Einheit entspricht 0.500  cm") {
  return {"Schnitt Kreis/Gerade:", line2, line3, line4, line5, line6};
}

// The built-in circle has centre (6, 0) and radius 10. The line y = 0 therefore meets it at x = 6
// - 10 = -4 and 6 + 10 = 16, y = 12 passes 2 above it, and x = -4, x = 16, y = 10 and y = -10 each
// touch it. In the diagonal case a radius of 5 gives 5 / sqrt(2) = 3.54 for both coordinates. At
// scale 1 the window is 27.0 by 19.7 units, half the size it has at 0.5.
const std::vector<Answer> answers = {
    {"a horizontal secant through the centre",
     {"--line", "0,0,1,0"},
     sceneWith({{0, 0}, {1, 0}}),
     reportOf("Gerade; Punkt( 0.00/ 0.00) Richtungsvektor( 1.00/ 0.00)",
              "2 Schnittpunkte:  Punkt1:(-4.00/ 0.00)    Punkt2:(16.00/ 0.00)"),
     2},
    {"a horizontal line above the circle",
     {"--line=0,12,1,0"},
     sceneWith({{0, 12}, {1, 0}}),
     reportOf("Gerade; Punkt( 0.00/12.00) Richtungsvektor( 1.00/ 0.00)",
              "Gerade schneidet den Kreis nicht"),
     0},
    {"a vertical tangent on the left",
     {"--line", "-4,0,0,1"},
     sceneWith({{-4, 0}, {0, 1}}),
     reportOf("Gerade; Punkt(-4.00/ 0.00) Richtungsvektor( 0.00/ 1.00)",
              "Die Gerade ist eine Tangente Beruehrungspunkt: (-4.00/ 0.00)"),
     1},
    {"a vertical tangent on the right, downwards",
     {"--line", "16,5,0,-1"},
     sceneWith({{16, 5}, {0, -1}}),
     reportOf("Gerade; Punkt(16.00/ 5.00) Richtungsvektor( 0.00/-1.00)",
              "Die Gerade ist eine Tangente Beruehrungspunkt: (16.00/ 0.00)"),
     1},
    {"a tangent on top, by a direction of length 3",
     {"--line", "0,10,3,0"},
     sceneWith({{0, 10}, {3, 0}}),
     reportOf("Gerade; Punkt( 0.00/10.00) Richtungsvektor( 1.00/ 0.00)",
              "Die Gerade ist eine Tangente Beruehrungspunkt: ( 6.00/10.00)"),
     1},
    {"a tangent below",
     {"--line", "0,-10,1,0"},
     sceneWith({{0, -10}, {1, 0}}),
     reportOf("Gerade; Punkt( 0.00/-10.00) Richtungsvektor( 1.00/ 0.00)",
              "Die Gerade ist eine Tangente Beruehrungspunkt: ( 6.00/-10.00)"),
     1},
    {"a diagonal secant with a scale, a corner and a circle of the user's",
     {"--line", "0,0,2,2", "--circle", "0,0,5", "--scale", "1", "--corner", "-10,-8"},
     sceneWith({{0, 0}, {2, 2}}, {{0, 0}, 5}, 1, -10, -8),
     reportOf("Gerade; Punkt( 0.00/ 0.00) Richtungsvektor( 0.71/ 0.71)",
              "2 Schnittpunkte:  Punkt1:(-3.54/-3.54)    Punkt2:( 3.54/ 3.54)",
              "Kreis: Punkt( 0.00/ 0.00) Radius( 5.00)",
              "Weltgrenzen: X von -10.0 bis  17.0   Y von  -8.0 bis  11.7",
              "1 Einheit entspricht 1.000  cm"),
     2},
};

TEST_F(SceneRun, ThreeAnswersAreReportedAndDrawnWhereTheMappingPutsThem) {
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.name);
    std::vector<std::string> args = a.args;
    // The plot path has to be joined to its option with an equals sign: --plot also stands alone
    // for the printer port, and a separate word after it is refused as an unknown argument.
    args.insert(args.end(), {"--screenshot", file("screen.png"), "--plot=" + file("scene.plt")});
    const testsupport::Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err << outcome.out;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(labelTexts(testsupport::readFile(file("scene.plt"))), a.report);

    std::string why;
    const std::vector<std::uint8_t> pixels = testsupport::readScreenshot(file("screen.png"), why);
    // An empty picture ends the test here, before the lambdas below index into it.
    ASSERT_FALSE(pixels.empty()) << why;
    // The picture is one colour number per pixel, row after row, 640 to a row: the pixel (3, 2) is
    // element 2 * 640 + 3 = 1283.
    auto at = [&pixels](std::pair<int, int> p) { return pixels[p.second * 640 + p.first]; };
    // Green in the pixel or beside it: the drawn segment runs between the rounded ends of the
    // clipped line, within a pixel of each mapped point on it.
    auto greenNear = [&at](std::pair<int, int> p) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (at({p.first + dx, p.second + dy}) == green)
            return true;
      return false;
    };

    const Scene& s = a.scene;
    const ScreenOf screen(s.cmPerUnit, s.world.xmin, s.world.ymin);
    Line2 line = s.line;
    // With the direction at length 1, the parameter t counts world units. For the line from (0,
    // 10) along (3, 0), t = 6 then gives the touching point (6, 10); unscaled it would give (18,
    // 10).
    vecScaleTo(line.dir, 1, line.dir);
    // The circle, drawn after the line, has each of its 81 vertices in white.
    const Real step = 6.283185307179586476925286766559_r / 80;
    // The 80 steps make one full turn, so vertex 80 falls on vertex 0 again up to rounding. With
    // the built-in circle, vertex 20 is a quarter turn on, at (6, 10).
    for (int i = 0; i <= 80; ++i) {
      Vec2 v{(realCos(i * step) * s.circle.radius) + s.circle.centre.x,
             (realSin(i * step) * s.circle.radius) + s.circle.centre.y};
      // Each circle in the table lies wholly inside its window, so this skips nothing today; it
      // keeps the pixel lookup within the picture for a case whose circle is clipped.
      if (screen.inside(v)) {
        EXPECT_EQ(at(screen(v)), white) << "vertex " << i;
      }
    }
    // The line in green wherever it is clear of the circle and the report's lines.
    int checked = 0;
    // From the given point, 60 units either way in whole steps span the window in each case of the
    // table; the built-in window is 54.1 units wide.
    for (int t = -60; t <= 60; ++t) {
      Vec2 p;
      linePoint(line, t, p);
      Vec2 w;
      vecSub(p, s.circle.centre, w);
      // The distance from the circle's curve, not from its centre, so points well inside the
      // circle are checked too. With the built-in circle, (0, 0) is 6 from the centre and gives 4,
      // while (-4, 0) gives 0.
      const Real off = realAbs(realSqrt(w.x * w.x + w.y * w.y) - s.circle.radius);
      const std::pair<int, int> px = screen(p);
      // Within one unit of the curve the white circle may cover the green line. On a tangent to
      // the built-in circle this drops the points up to 4 units from the touching point, where the
      // gap is sqrt(116) - 10 = 0.77, and keeps those from 5 units on, where it is 1.18.
      if (!screen.inside(p) || off < 1 || px.second < 62 || px.first > 620)
        continue;
      EXPECT_TRUE(greenNear(px)) << "t = " << t << " at " << px.first << "," << px.second;
      ++checked;
    }
    // Without this count the loop could skip each point and the line would pass unchecked.
    EXPECT_GT(checked, 10);
    // The touching or crossing points lie on the line and on the circle: drawn, never black.
    std::int16_t count = 0;
    Real t1 = 0;
    Real t2 = 0;
    Vec2 p1;
    Vec2 p2;
    // The solver gets the line with the scaled direction and is called directly in the test, so
    // its count is checked apart from the text of the report.
    intersectLineCircle(line, s.circle, count, t1, t2, p1, p2);
    EXPECT_EQ(count, a.hits);
    for (const Vec2& hit : {p1, p2}) {
      if (count > 0 && screen.inside(hit)) {
        // The colour is left open because a white circle and a green line meet here; black would
        // mean that neither was drawn.
        EXPECT_NE(at(screen(hit)), black);
      }
    }
  }
}

TEST_F(SceneRun, BuiltInValuesGivenAsOptionsChangeNothing) {
  // The environment's plotter copy and screenshot, without any option: today's run.
  const testsupport::Outcome plain =
      run({}, {"SCHNITT_PLOTTER=on", "SCHNITT_SCREENSHOT=" + file("plain.png")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, "");
  // The port's content is kept as the reference for the second run, which sends its own plot to a
  // named file.
  const std::string plainPlot = testsupport::readFile(lpt1());
  EXPECT_EQ(labelTexts(plainPlot), testsupport::builtInReport);

  // Every option with the built-in value, in both forms.
  const testsupport::Outcome given =
      run({"--line", "-3.99999999,-2,0,1", "--circle=6,0,10", "--scale", "0.5", "--corner=-20,-20",
           "--display", "offscreen", "--screenshot=" + file("given.png"),
           "--plot=" + file("given.plt")});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.out, "");
  EXPECT_EQ(given.err, "");
  // The whole files are compared byte for byte, so a difference in any coordinate shows, not just
  // one in the labels.
  EXPECT_EQ(testsupport::readFile(file("given.plt")), plainPlot);
  EXPECT_EQ(testsupport::readFile(file("given.png")), testsupport::readFile(file("plain.png")));
}

TEST_F(SceneRun, OptionsWinOverTheEnvironment) {
  // A wrong SCHNITT_DISPLAY or SCHNITT_PLOTTER is not looked at where the option says.
  const testsupport::Outcome outcome =
      run({"--display=offscreen", "--plot", "--screenshot", file("option.png")},
          {"SCHNITT_DISPLAY=nonsense", "SCHNITT_PLOTTER=nonsense",
           "SCHNITT_SCREENSHOT=" + file("environment.png")});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  // The option has no path here, so the plot must turn up at the place SCHNITT_LPT1 names: the
  // option switches the copy on and the environment still says where the port is.
  EXPECT_EQ(labelTexts(testsupport::readFile(lpt1())), testsupport::builtInReport)
      << "--plot alone: the copy to the printer port";
  EXPECT_FALSE(testsupport::readFile(file("option.png")).empty());
  // The option replaces the environment's path instead of adding a second picture.
  EXPECT_TRUE(testsupport::readFile(file("environment.png")).empty());
}

TEST_F(SceneRun, BadInputIsOneLineAndStatusTwoWithNothingOpened) {
  struct Refused {
    std::vector<std::string> args;
    std::string err;  // after "schnitt: "
  };
  // Each text is matched exactly. The reach in the last scale and corner cases is the window's
  // farthest coordinate: about 27.047 / 1e-5 = 2704703 units from the corner (0, 0), over the
  // limit of 1000000. A corner at -1000000.5 is over it by half a unit, which the message does not
  // show. Where both options are given, the message names both. An escape byte in a value must
  // come back as \x1B.
  const std::vector<Refused> cases = {
      {{"--line", "1,2,x,4"}, "--line '1,2,x,4': DX 'x' is not a number"},
      {{"--scale", "0.5cm"}, "--scale '0.5cm': CM '0.5cm' is not a number"},
      {{"--scale", "0x1p-1"}, "--scale '0x1p-1': CM '0x1p-1' is not a number"},
      {{"--scale", " 1"}, "--scale ' 1': CM ' 1' is not a number"},
      {{"--line", "1,2,3"}, "--line '1,2,3': 3 numbers where PX,PY,DX,DY needs 4"},
      {{"--corner=1,2,3"}, "--corner '1,2,3': 3 numbers where X,Y needs 2"},
      {{"--circle", "1,,3"}, "--circle '1,,3': CY is empty"},
      {{"--circle="}, "--circle '': no value; give CX,CY,R"},
      {{"--scale"}, "--scale: no value; give CM"},
      {{"--line", "nan,0,1,0"}, "--line 'nan,0,1,0': PX 'nan' is not a finite number"},
      {{"--circle", "0,-Infinity,1"},
       "--circle '0,-Infinity,1': CY '-Infinity' is not a finite number"},
      {{"--scale", "1e5000"},
       "--scale '1e5000': CM '1e5000' is beyond the range of the extended real"},
      {{"--line", "0,0,0,-0"}, "--line '0,0,0,-0': the direction (DX, DY) has length 0"},
      {{"--line", "0,0,1e-4,-1e-4"},
       "--line '0,0,1e-4,-1e-4': the direction (DX, DY) is too short to scale to length 1; give "
       "DX or DY of at least 0.001 in size"},
      {{"--circle", "0,0,0"}, "--circle '0,0,0': the radius R must be greater than 0"},
      {{"--circle", "0,0,-1"}, "--circle '0,0,-1': the radius R must be greater than 0"},
      {{"--scale=-0.5"}, "--scale '-0.5': the scale CM must be greater than 0"},
      {{"--scale", "1", "--scale=2"}, "--scale '2': given twice; give it once"},
      {{"--plot", "--plot"}, "--plot: given twice; give it once"},
      {{"--display", "window", "--display", "window"},
       "--display 'window': given twice; give it once"},
      {{"--display", "Window"},
       "--display 'Window': no such display; use window, terminal or offscreen"},
      {{"--screenshot="}, "--screenshot '': no path; give the file for the picture"},
      {{"--plot="}, "--plot '': no path; give the plot file, or --plot alone for the printer port"},
      {{"--plot", "file.plt"}, "unknown argument 'file.plt'"},
      {{"--lines", "0,0,1,0"}, "unknown argument '--lines'"},
      {{"--json", "--report"},
       "--report and --json: give one of them; --json holds the report lines too"},
      {{"--explain", "--json"},
       "--explain and --json: give one of them; --json holds the solver's steps too"},
      {{"--json", "--explain"},
       "--explain and --json: give one of them; --json holds the solver's steps too"},
      {{"--report=yes"}, "unknown argument '--report=yes'"},
      {{"--scale", "1e-4000"},
       "--scale '1e-4000': the world window would reach 2.704703e+4001 units from the origin; its "
       "tick marks are drawn for at most 1000000"},
      {{"--corner", "-1000000.5,0"},
       "--corner '-1000000.5,0': the world window would reach 1000000 units from the origin; its "
       "tick marks are drawn for at most 1000000"},
      {{"--scale", "1e-5", "--corner", "0,0"},
       "--scale '1e-5' with --corner '0,0': the world window would reach 2704703 units from "
       "the origin; its tick marks are drawn for at most 1000000"},
      {{"--line", "0,\x1b[2J,1,0"}, "--line '0,\\x1B[2J,1,0': PY '\\x1B[2J' is not a number"},
  };
  // Everything the run could make or change lies in the test's folder: the printer port and the
  // screenshot of the environment, both files of the user's already.
  std::ofstream(lpt1()) << "the user's plot";
  std::ofstream(file("screen.png")) << "the user's picture";
  // Listed after the two files are written, so that they belong to the expected state and do not
  // count as made by the run.
  const std::vector<std::string> before = folderEntries(dir_.path());
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.err);
    // The environment asks for both the plotter copy and the screenshot, so a run that opened its
    // outputs before checking its arguments would change one of these files.
    const testsupport::Outcome outcome =
        run(c.args, {"SCHNITT_PLOTTER=on", "SCHNITT_SCREENSHOT=" + file("screen.png")});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "schnitt: " + c.err + "\nTry 'schnitt --help' for more information.\n");
    EXPECT_EQ(folderEntries(dir_.path()), before) << "something was made";
    // The list of names cannot show that an existing file was emptied or overwritten, so the
    // contents are compared as well.
    EXPECT_EQ(testsupport::readFile(lpt1()), "the user's plot");
    EXPECT_EQ(testsupport::readFile(file("screen.png")), "the user's picture");
  }
}

// The values at the ends of what the extended real and the device take: each run ends either with
// a picture and its report or with the run-time error of the arithmetic that overflows.
TEST_F(SceneRun, ExtremeValuesEndInAPictureOrARuntimeError) {
  // A case that ends in a run-time error leaves lines empty, since such a run prints no report.
  // For a run that succeeds, lines holds just the report lines worth checking, and may be empty
  // too.
  struct Extreme {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::pair<int, std::string>> lines;  // report lines (1 to 6) of a run that ends
  };
  const std::vector<Extreme> cases = {
      {"a radius whose square overflows", {"--circle", "6,0,1e4000"}, 205, {}},
      {"a huge radius: the chords are clipped",
       {"--circle", "6,0,1e2000"},
       0,
       {{3, "Kreis: Punkt( 6.00/ 0.00) Radius(1.00E+2000)"},
        {6, "2 Schnittpunkte:  Punkt1:(-4.00/-1.0E+2000)    Punkt2:(-4.00/1.00E+2000)"}}},
      {"a line point whose distance squared overflows", {"--line", "1e2466,0,0,1"}, 205, {}},
      {"a direction whose length squared overflows", {"--line", "0,0,1e2500,0"}, 205, {}},
      {"a line far outside the window",
       {"--line", "1e100,0,0,1"},
       0,
       {{2, "Gerade; Punkt(1.00E+100/ 0.00) Richtungsvektor( 0.00/ 1.00)"},
        {6, "Gerade schneidet den Kreis nicht"}}},
      {"a circle wholly outside the window",
       {"--circle", "100,100,5"},
       0,
       {{6, "Gerade schneidet den Kreis nicht"}}},
      {"a number below the smallest extended one reads as 0",
       {"--line", "1e-5000,-2,0,1", "--circle", "4,0,4"},
       0,
       {{2, "Gerade; Punkt( 0.00/-2.00) Richtungsvektor( 0.00/ 1.00)"},
        {6, "Die Gerade ist eine Tangente Beruehrungspunkt: ( 0.00/-0.00)"}}},
      {"a huge scale at the default corner: the offset has no device coordinate",
       {"--scale", "1e4000"},
       205,
       {}},
      {"a huge scale at the origin: the window shrinks onto it",
       {"--scale", "1e4000", "--corner", "0,0"},
       0,
       {{4, "Weltgrenzen: X von   0.0 bis   0.0   Y von   0.0 bis   0.0"},
        {5, "1 Einheit entspricht 1.00E+4000  cm"}}},
      {"the largest scale the screen maps from the default corner", {"--scale", "4e6"}, 0, {}},
      {"a scale past it", {"--scale", "5e6"}, 205, {}},
      {"a scale the screen maps but the plotter does not",
       {"--scale", "1e6", "--plot=" + file("scene.plt")},
       205,
       {}},
      {"a small scale: a wide window with many ticks",
       {"--scale", "1e-4"},
       0,
       {{4, "Weltgrenzen: X von -20.0 bis 270450.3   Y von -20.0 bis 196980.0"},
        {5, "1 Einheit entspricht 0.000  cm"}}},
      {"a corner far outside the 16-bit device range",
       {"--corner", "1e5,1e5"},
       0,
       {{4, "Weltgrenzen: X von 100000.0 bis 100054.1   Y von 100000.0 bis 100039.4"}}},
      {"the farthest corner that keeps the window within reach",
       {"--corner", "-1e6,-1e6"},
       0,
       {{4, "Weltgrenzen: X von -1000000.0 bis -999945.9   Y von -1000000.0 bis -999960.6"}}},
  };
  for (const Extreme& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--screenshot", file("screen.png")});
    // The report as --report prints it; a run-time error prints its line alone.
    args.push_back("--report");
    const testsupport::Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
    // Holds for the failing runs too, because the run-time error is reported on standard output.
    EXPECT_EQ(outcome.err, "");
    if (c.status != 0) {
      EXPECT_TRUE(testsupport::isRuntimeErrorReport(outcome.out, c.status)) << outcome.out;
      // A run that failed has no report to compare, and its picture is not looked for.
      continue;
    }
    std::string why;
    EXPECT_FALSE(testsupport::readScreenshot(file("screen.png"), why).empty()) << why;
    std::vector<std::string> report;
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);)
      report.push_back(line);
    // Stops the test on a wrong number of lines, so that the lookups by number below stay inside
    // the vector.
    ASSERT_EQ(report.size(), 6u) << outcome.out;
    // Line numbers count from 1 as in the report, hence the subtraction: number 6, the answer, is
    // element 5.
    for (const auto& [number, text] : c.lines)
      EXPECT_EQ(report[number - 1], text) << "line " << number;
  }
}

}  // namespace
