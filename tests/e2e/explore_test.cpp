// The built program exploring a scene: with keys from standard input offscreen, with real pointer
// input in a window under Xvfb. After each change the screen shows the frame of the new numbers;
// at the end the printed command line, run on its own, draws the last frame again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/runtime/runtime.h"
#include "platform/screen/framebuffer.h"
#include "platform/screen/graphics.h"
#include "plot/plot.h"
#include "scenario/explore_state.h"
#include "scenario/scenario.h"
#include "tests/support/child.h"
#include "tests/support/png.h"
#include "tests/support/tempdir.h"
#include "tests/support/terminal.h"
#include "tests/support/tmux.h"
#include "tests/support/xserver.h"

namespace {

using testsupport::Child;
using testsupport::cleanEnvironment;
using testsupport::Launch;
using testsupport::Outcome;
using testsupport::programPath;
using testsupport::TempDir;

// What the test works out in a process of its own with the plot library, as the program does: the
// screen's pixel in world units, the world point of a pixel, a scene's frame and its report's last
// line.
struct Worked {
  Real pixel = 0;
  std::vector<std::uint8_t> frame;  // without handles
  std::string lastLine;
  std::string report;  // as --report prints it
};

// Runs `body` with the plot set up as a plain run sets it (offscreen, the copy off); its standard
// output is what the test gets back.
std::string inPlot(const TempDir& dir, const std::function<void()>& body) {
  Launch launch = testsupport::forked([&] {
    ::setenv("SCHNITT_DISPLAY", "offscreen", 1);
    ::setenv("SCHNITT_LPT1", dir.file("lpt1-worked").c_str(), 1);
    ::unsetenv("SCHNITT_SCREENSHOT");
    runtimeStart();
    plotLibraryInit();
    setupRunPlot(false);
    body();
    std::fflush(stdout);
    ::_exit(0);
  });
  Outcome outcome = testsupport::run(launch);
  return outcome.status == 0 ? outcome.out : "";
}

Worked work(const TempDir& dir, const Scene& scene) {
  const std::string out = inPlot(dir, [&] {
    drawSceneFrame(scene, false);
    const std::vector<std::uint8_t> p = testsupport::frameColours(gfxFramebuffer());
    std::fwrite(p.data(), 1, p.size(), stdout);
    const Real pixel = 1.0L / plotState.screenMap.scaleX;
    std::fwrite(&pixel, sizeof pixel, 1, stdout);
    std::fputs(reportLines()[5].str().c_str(), stdout);
    std::fputc('\0', stdout);
    std::fputs(reportText().c_str(), stdout);
  });
  Worked w;
  const std::size_t frameSize = Framebuffer::width * Framebuffer::height;
  if (out.size() < frameSize + sizeof(Real))
    return w;
  w.frame.assign(out.begin(), out.begin() + frameSize);
  std::memcpy(&w.pixel, out.data() + frameSize, sizeof(Real));
  const std::string rest = out.substr(frameSize + sizeof(Real));
  w.lastLine = rest.substr(0, rest.find('\0'));
  w.report = rest.substr(std::min(rest.size(), w.lastLine.size() + 1));
  return w;
}

// The world point of a screen pixel, as the program's pointer gives it.
Vec2 worldOfPixel(const TempDir& dir, int x, int y) {
  const std::string out = inPlot(dir, [&] {
    const AxisMap& m = plotState.screenMap;
    const Vec2 p{(static_cast<Real>(x) - m.offsetX) / m.scaleX,
                 (m.offsetY - static_cast<Real>(y)) / m.scaleY};
    std::fwrite(&p, sizeof p, 1, stdout);
  });
  Vec2 p;
  if (out.size() == sizeof p)
    std::memcpy(&p, out.data(), sizeof p);
  return p;
}

// A colour of the exploration's overlays (handles, points, distance, keys), none the scene's.
bool isHandle(std::uint32_t rgb) {
  return std::any_of(std::begin(overlayColours), std::end(overlayColours),
                     [&](std::int16_t c) { return rgb == paletteRgb[c]; });
}

// The window's title while the exploration starts, the line's point selected.
const char* const exploringTitle = "Schnitt Kreis/Gerade - line point - ? for keys";

// Pixels of the shown picture (0xRRGGBB) that differ from the frame, leaving out the handles'.
int differing(const std::vector<std::uint32_t>& shown, const std::vector<std::uint8_t>& frame) {
  if (shown.size() != frame.size() || frame.empty())
    return -1;
  int n = 0;
  for (std::size_t i = 0; i < shown.size(); ++i)
    n += !isHandle(shown[i]) && shown[i] != paletteRgb[frame[i] & 15];
  return n;
}

// The arguments of a printed command line, without the program's name.
std::vector<std::string> argumentsOf(const std::string& printed) {
  std::istringstream words(printed);
  std::vector<std::string> args;
  std::string word;
  words >> word;  // schnitt
  while (words >> word)
    args.push_back(word);
  return args;
}

// The screenshot of a plain offscreen run with these arguments; empty when it failed.
std::vector<std::uint8_t> plainRun(const TempDir& dir, const std::vector<std::string>& args,
                                   std::string& why) {
  const std::string shot = dir.file("plain.png");
  Launch launch{programPath(), args,
                cleanEnvironment({"SCHNITT_DISPLAY=offscreen", "SCHNITT_SCREENSHOT=" + shot,
                                  "SCHNITT_LPT1=" + dir.file("lpt1-plain")})};
  Outcome run = testsupport::run(launch);
  if (run.status != 0) {
    why = "the plain run ended with " + std::to_string(run.status) + ": " + run.out + run.err;
    return {};
  }
  return testsupport::readScreenshot(shot, why);
}

// -- Keys from standard input ---------------------------------------------------------------------

struct KeyPath {
  const char* name;
  const char* keys;              // as a terminal sends them; the end of input ends the exploration
  std::vector<int> centreSteps;  // the centre's steps, in pixels to the right (Shift: ten)
  std::vector<int> radiusSteps;  // the radius's, in pixels
  const char* result;            // how the report's last line begins
};

class ExploreWithKeys : public testing::TestWithParam<KeyPath> {};

// From the tangent to two points (the circle a few pixels to the left) and on to none (far to the
// right, one step with Shift): the printed numbers are the steps', --report answers for them, the
// screenshot is the frame of those numbers, and the printed command line draws it again.
TEST_P(ExploreWithKeys, OffscreenEndsWithTheFrameOfThePrintedScene) {
  const KeyPath& path = GetParam();
  TempDir dir;
  const std::string shot = dir.file("explored.png");
  Launch launch{programPath(),
                {"--explore", "--report"},
                cleanEnvironment({"SCHNITT_DISPLAY=offscreen", "SCHNITT_SCREENSHOT=" + shot,
                                  "SCHNITT_LPT1=" + dir.file("lpt1")})};
  launch.input = path.keys;
  Outcome run = testsupport::run(launch);
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  // The numbers the steps give: the centre moved by one pixel's worth of world units a step.
  Scene expected = builtInScene();
  const Real pixel = work(dir, expected).pixel;
  ASSERT_GT(pixel, 0.0L);
  for (int pixels : path.centreSteps) {
    const Real unit = std::abs(pixels) == 10 ? pixel * 10.0L : pixel;
    expected.circle.centre.x = expected.circle.centre.x + (pixels < 0 ? -unit : unit);
  }
  for (int pixels : path.radiusSteps)
    expected.circle.radius = expected.circle.radius + (pixels < 0 ? -pixel : pixel) + 0;
  const Worked worked = work(dir, expected);
  EXPECT_EQ(run.out, sceneCommandLine(expected) + "\n" + worked.report);
  EXPECT_EQ(worked.lastLine.rfind(path.result, 0), 0u) << worked.lastLine;

  std::string why;
  const std::vector<std::uint8_t> explored = testsupport::readScreenshot(shot, why);
  ASSERT_FALSE(explored.empty()) << why;
  EXPECT_TRUE(explored == worked.frame) << "the screenshot is not the frame of the printed scene";
  const std::vector<std::uint8_t> plain =
      plainRun(dir, argumentsOf(run.out.substr(0, run.out.find('\n'))), why);
  ASSERT_FALSE(plain.empty()) << why;
  EXPECT_TRUE(plain == explored) << "the printed command line draws another screen";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExploreWithKeys,
    testing::Values(KeyPath{"Tangent", "", {}, {}, "Die Gerade ist eine Tangente"},
                    // Tab twice: the centre; five pixels left; then Shift-Right, ten, and one more.
                    KeyPath{"TwoPoints",
                            "\t\t\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D",
                            {-1, -1, -1, -1, -1},
                            {},
                            "2 Schnittpunkte"},
                    KeyPath{"None",
                            "\t\t\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[1;2C\x1b[C",
                            {-1, -1, -1, -1, -1, 10, 1},
                            {},
                            "Gerade schneidet den Kreis nicht"},
                    // + and - change the radius whichever handle is selected.
                    KeyPath{"Radius", "++-+", {}, {1, 1, -1, 1}, "2 Schnittpunkte"},
                    // r: back to the start, whatever came before.
                    KeyPath{"Reset", "\t\t\x1b[D\x1b[D+r", {}, {}, "Die Gerade ist eine Tangente"}),
    [](const testing::TestParamInfo<KeyPath>& info) { return std::string(info.param.name); });

// With the plotter copy on, the copy of the plain run is written once at the start, and p writes
// the copy of the scene as it stands after it, a whole plot from reset to end sequence: the same
// bytes as the plain run of the printed command line.
TEST(ExploreWithThePlotter, PWritesTheCopyOfTheSceneAsItStands) {
  TempDir dir;
  auto plotOf = [&](const std::vector<std::string>& args, const std::string& keys,
                    Outcome& outcome) {
    const std::string file = dir.file("copy.plt");
    ::unlink(file.c_str());
    Launch launch{programPath(), args,
                  cleanEnvironment(
                      {"SCHNITT_DISPLAY=offscreen", "SCHNITT_PLOTTER=on", "SCHNITT_LPT1=" + file})};
    launch.input = keys;
    outcome = testsupport::run(launch);
    return testsupport::readFile(file);
  };
  Outcome plain;
  const std::string plainCopy = plotOf({}, "", plain);
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  ASSERT_FALSE(plainCopy.empty());

  Outcome explored;
  const std::string copies = plotOf({"--explore"}, "p\t\t\x1b[Dp", explored);
  ASSERT_EQ(explored.status, 0) << explored.out << explored.err;
  Outcome printed;
  const std::string stepCopy = plotOf(argumentsOf(explored.out), "", printed);
  ASSERT_EQ(printed.status, 0) << printed.out << printed.err;
  ASSERT_NE(stepCopy, plainCopy);
  // The start's copy, p before any step, then p after one step.
  EXPECT_TRUE(copies == plainCopy + plainCopy + stepCopy) << copies.size();
}

// -- The terminal ---------------------------------------------------------------------------------

// How the exploration in the terminal ends: Ctrl-C typed (as q: the scene printed), SIGINT sent
// from outside (the scene printed, then the run ends by the signal, 128 + 2), or another signal
// (the run ends by it at once, 128 + 15).
enum class TerminalEnd { ctrlC, interrupted, terminated };

class ExploreInATerminal : public testing::TestWithParam<TerminalEnd> {};

// In the terminal display the mouse reports of the terminal drag a handle (the press on its cell).
// Every end leaves the mouse reports switched off, the normal screen and the terminal's settings as
// they were; Ctrl-C ends the exploration as q does, with the scene printed on the normal screen,
// and so does SIGINT (kill -INT), whose status is then the signal's.
TEST_P(ExploreInATerminal, TheMouseDragsAndEveryEndIsClean) {
  testsupport::Pty pty;
  std::string why;
  ASSERT_TRUE(pty.open(why)) << why;
  ASSERT_TRUE(pty.resize(80, 24));
  TempDir dir;
  Launch launch{programPath(),
                {"--explore"},
                cleanEnvironment({"SCHNITT_DISPLAY=terminal", "TERM=xterm-256color",
                                  "LC_ALL=C.UTF-8",  // the cells in half blocks
                                  "SCHNITT_LPT1=" + dir.file("lpt1")})};
  launch.stdinFd = launch.stdoutFd = pty.slave;
  Child run(launch);
  std::string shown;
  bool answered = false;
  auto showUntil = [&](const std::function<bool()>& done) {
    return testsupport::waitUntil(
        [&] {
          shown += pty.shown(5);
          if (!answered && shown.find("\x1b[c") != std::string::npos)
            answered = pty.type("\x1b[?62;1;6c");
          return done();
        },
        20000, 10);
  };
  ASSERT_TRUE(showUntil([&] { return shown.find("\x1b[?1006h") != std::string::npos; }))
      << "no mouse reports asked for";
  ASSERT_TRUE(showUntil([&] { return shown.find("\xe2\x96") != std::string::npos; }));
  // 80 x 24 cells of 10 x 20 pixels, the last row the status's: the picture is 61 cells wide from
  // column 10, 23 high; cell (column c, row r) is the pixel ((2c - 19) 320 / 61, (2r - 1) 240 /
  // 23), rounded down. The centre's handle, at its pixel (307, 237), is under cell (39, 12); the
  // drag ends on cell (35, 12), pixel (267, 240).
  ASSERT_TRUE(pty.type("\x1b[<0;39;12M\x1b[<32;37;12M\x1b[<32;35;12M\x1b[<0;35;12m"));
  Scene expected = builtInScene();
  expected.circle.centre = worldOfPixel(dir, 267, 240);
  const std::size_t drawn = shown.size();
  ASSERT_TRUE(showUntil([&] { return shown.size() > drawn + 1000; })) << "no new frame";
  if (GetParam() == TerminalEnd::ctrlC)
    ASSERT_TRUE(pty.type("\x03"));
  else
    ::kill(run.pid(), GetParam() == TerminalEnd::interrupted ? SIGINT : SIGTERM);
  ASSERT_TRUE(showUntil([&] { return run.wait(0); }));
  shown += pty.shown(100);
  EXPECT_GT(shown.rfind("\x1b[?1006l"), shown.rfind("\x1b[?1006h")) << "mouse reports left on";
  EXPECT_GT(shown.rfind("\x1b[?1049l"), shown.rfind("\x1b[?1049h")) << "the alternate screen";
  EXPECT_TRUE(testsupport::sameSettings(pty.settings(), pty.found));
  if (GetParam() == TerminalEnd::terminated) {
    EXPECT_EQ(run.status(), 128 + SIGTERM);
    return;
  }
  EXPECT_EQ(run.status(), GetParam() == TerminalEnd::interrupted ? 128 + SIGINT : 0);
  std::smatch printed;
  ASSERT_TRUE(std::regex_search(shown, printed, std::regex("schnitt --line [^\r\n]*"))) << shown;
  EXPECT_EQ(printed.str(), sceneCommandLine(expected));
  EXPECT_GT(static_cast<long>(printed.position()), static_cast<long>(shown.rfind("\x1b[?1049l")))
      << "the scene went to the alternate screen";
}

INSTANTIATE_TEST_SUITE_P(Endings, ExploreInATerminal,
                         testing::Values(TerminalEnd::ctrlC, TerminalEnd::interrupted,
                                         TerminalEnd::terminated),
                         [](const testing::TestParamInfo<TerminalEnd>& info) {
                           return info.param == TerminalEnd::ctrlC         ? "CtrlC"
                                  : info.param == TerminalEnd::interrupted ? "Interrupted"
                                                                           : "Terminated";
                         });

// In tmux, with the keys tmux sends for them: after each step the report's last line stands in the
// pane as text, and the printed command line draws the last frame again.
TEST(ExploreInTmux, KeysStepFromTheTangentToTwoPointsToNone) {
  TempDir dir;
  testsupport::Tmux tmux(dir);
  if (!tmux.available())
    GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
  const std::string d = dir.path();
  {
    std::ofstream script(dir.file("run.sh"));
    script << "env -i PATH=/usr/bin:/bin HOME=" << d << " LANG=C.UTF-8 TERM=tmux-256color"
           << " SCHNITT_LPT1=" << d << "/lpt1 " << programPath() << " --explore --display terminal"
           << " --screenshot " << d << "/explored.png\n"
           << "echo $? >" << d << "/status\n"
           << "exec sleep 600\n";
  }
  ASSERT_TRUE(tmux.start(100, 40, "sh " + dir.file("run.sh")));
  Scene scene = builtInScene();
  const Real pixel = work(dir, scene).pixel;
  ASSERT_GT(pixel, 0.0L);
  auto paneShows = [&](const std::string& text) {
    return testsupport::waitUntil(
        [&] { return tmux.capture(false).find(text) != std::string::npos; }, 20000, 20);
  };
  ASSERT_TRUE(paneShows(work(dir, scene).lastLine)) << tmux.capture(false);

  struct Press {
    const char* key;
    Real pixels;  // the centre's step, in pixels to the right
  };
  struct Step {
    std::vector<Press> presses;
    const char* result;
  };
  // Ctrl with an arrow is a hundredth of a pixel, Shift ten pixels.
  const Step steps[] = {
      {{{"Tab", 0}, {"Tab", 0}, {"Left", -1}, {"Left", -1}, {"C-Left", -0.01L}, {"Left", -1}},
       "2 Schnittpunkte"},
      {{{"S-Right", 10}}, "Gerade schneidet den Kreis nicht"}};
  for (const Step& step : steps) {
    for (const Press& press : step.presses) {
      tmux.keys(press.key);
      if (press.pixels == 0)
        continue;
      Real unit = pixel;
      if (realAbs(press.pixels) == 10)
        unit = unit * 10.0L;
      if (realAbs(press.pixels) < 1)
        unit = unit / 100.0L;
      scene.circle.centre.x = scene.circle.centre.x + (press.pixels < 0 ? -unit : unit);
    }
    const std::string last = work(dir, scene).lastLine;
    EXPECT_EQ(last.rfind(step.result, 0), 0u) << last;
    EXPECT_TRUE(paneShows(last)) << "expected " << last << " in\n" << tmux.capture(false);
  }
  tmux.keys("q");
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return !testsupport::readFile(dir.file("status")).empty(); }, 20000, 20));
  EXPECT_EQ(testsupport::readFile(dir.file("status")), "0\n");
  EXPECT_TRUE(paneShows(sceneCommandLine(scene))) << tmux.capture(false);
  std::string why;
  const std::vector<std::uint8_t> explored =
      testsupport::readScreenshot(dir.file("explored.png"), why);
  ASSERT_FALSE(explored.empty()) << why;
  const std::vector<std::uint8_t> plain = plainRun(dir, argumentsOf(sceneCommandLine(scene)), why);
  EXPECT_TRUE(plain == explored) << why;
}

// In tmux the last row names the selected handle and the keys; ? lists every key over the picture,
// and the next key takes the list away and does what it does (Tab: the next handle).
TEST(ExploreInTmux, TheStatusRowNamesTheKeysAndQuestionMarkListsThem) {
  TempDir dir;
  testsupport::Tmux tmux(dir);
  if (!tmux.available())
    GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
  const std::string d = dir.path();
  {
    std::ofstream script(dir.file("run.sh"));
    script << "env -i PATH=/usr/bin:/bin HOME=" << d << " LANG=C.UTF-8 TERM=tmux-256color"
           << " SCHNITT_LPT1=" << d << "/lpt1 " << programPath()
           << " --explore --display terminal\n"
           << "echo $? >" << d << "/status\n"
           << "exec sleep 600\n";
  }
  ASSERT_TRUE(tmux.start(100, 40, "sh " + dir.file("run.sh")));
  auto lastRow = [&] {
    const std::string pane = tmux.capture(false);
    std::vector<std::string> rows;
    std::istringstream lines(pane);
    for (std::string row; std::getline(lines, row);)
      rows.push_back(row);
    return rows.size() >= 40 ? rows[39] : std::string();
  };
  auto waitFor = [&](const std::function<bool()>& done) {
    return testsupport::waitUntil(done, 20000, 20);
  };
  auto paneHas = [&](const std::string& text) {
    return tmux.capture(false).find(text) != std::string::npos;
  };
  Exploration ex = startExploring(builtInScene());
  ASSERT_TRUE(waitFor([&] { return lastRow().rfind(exploreStatus(ex, false), 0) == 0; }))
      << tmux.capture(false);
  EXPECT_FALSE(paneHas(exploreKeys[0]));

  tmux.keys("?");
  ASSERT_TRUE(waitFor([&] { return paneHas(exploreKeys[0]); })) << tmux.capture(false);
  for (int i = 0; i < exploreKeyCount; ++i)
    EXPECT_TRUE(paneHas(exploreKeys[i])) << exploreKeys[i] << " in\n" << tmux.capture(false);

  tmux.keys("Tab");
  ex.selected = 1;
  ASSERT_TRUE(waitFor([&] { return lastRow().rfind(exploreStatus(ex, false), 0) == 0; }))
      << tmux.capture(false);
  EXPECT_FALSE(paneHas(exploreKeys[0])) << tmux.capture(false);
  tmux.keys("q");
  ASSERT_TRUE(waitFor([&] { return !testsupport::readFile(dir.file("status")).empty(); }));
  EXPECT_EQ(testsupport::readFile(dir.file("status")), "0\n");
}

// -- The pointer in a window ----------------------------------------------------------------------

// The desktop's size, and the whole factor by which the window shows the screen on it.
struct Desktop {
  int width, height, scale;
};

class ExploreInAWindow : public testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    if (!displayBuiltIn("window"))
      GTEST_SKIP() << "schnitt was built without the window display";
    std::string why;
    if (!xvfb_.start(why, GetParam().width, GetParam().height))
      GTEST_SKIP() << why;
    if (!x_.emplace().connect(xvfb_.name(), why))
      GTEST_SKIP() << why;
  }

  Launch program(const std::string& shot) const {
    Launch launch{
        programPath(),
        {"--explore"},
        cleanEnvironment({"DISPLAY=" + xvfb_.name(), "SCHNITT_DISPLAY=window",
                          "SCHNITT_SCREENSHOT=" + shot, "SCHNITT_LPT1=" + dir_.file("lpt1")})};
    launch.deadlineMs = 60000;
    return launch;
  }

  // Waits until the window shows the frame, handles left out; the pixels that still differ.
  int waitForFrame(unsigned long window, const std::vector<std::uint8_t>& frame) {
    int n = -1;
    testsupport::waitUntil(
        [&] {
          last_ = x_->grab(window);
          return (n = differing(last_, frame)) == 0;
        },
        10000, 10);
    return n;
  }

  // True once the window's pixel has that colour.
  bool waitForPixel(unsigned long window, int x, int y, int colour) {
    return testsupport::waitUntil(
        [&] {
          const std::vector<std::uint32_t> shown = x_->grab(window);
          return !shown.empty() && shown[y * Framebuffer::width + x] == paletteRgb[colour];
        },
        10000, 10);
  }

  // A drag of the handle at (fromX, fromY) with the left button to (toX, fromY), through `steps`
  // motions. Each step waits until the window shows that the program has seen it: the handle
  // framed in light red under the pointer, then filled as the selected one when pressed.
  // The window's pixel in the middle of a screen pixel.
  bool pointAt(unsigned long window, int x, int y) {
    const int scale = GetParam().scale;
    return x_->pointTo(window, x * scale + scale / 2, y * scale + scale / 2);
  }

  bool drag(unsigned long window, int fromX, int fromY, int toX, int steps) {
    if (!pointAt(window, fromX, fromY) || !waitForPixel(window, fromX + 5, fromY, 12))
      return false;
    if (!x_->button(1, true) || !waitForPixel(window, fromX, fromY, 14))
      return false;
    bool ok = true;
    for (int i = 1; ok && i <= steps; ++i)
      ok = pointAt(window, fromX + (toX - fromX) * i / steps, fromY);
    return ok && x_->button(1, false);
  }

  testsupport::VirtualDisplay xvfb_;
  std::optional<testsupport::XClient> x_;
  TempDir dir_;
  std::vector<std::uint32_t> last_;  // the window's picture at the last look
};

// The circle's centre dragged from the tangent to two points, then in a burst of a thousand motions
// on to no intersection: after each drag the window shows the frame of the centre at the pointer;
// at the end the printed command line draws the window's last frame.
TEST_P(ExploreInAWindow, DraggingTheCentreShowsEachAnswerAndThePrintedLineDrawsTheLastFrame) {
  const std::string shot = dir_.file("explored.png");
  Child run(program(shot));
  unsigned long window = 0;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return (window = x_->findWindow(exploringTitle)) != 0 || run.wait(0); }, 10000, 20))
      << run.out() << run.err();
  ASSERT_NE(window, 0u) << run.out() << run.err();
  Scene scene = builtInScene();
  ASSERT_EQ(waitForFrame(window, work(dir_, scene).frame), 0);
  if (!x_->pointTo(window, 1, 1))
    GTEST_SKIP() << "no XTest extension or libXtst";

  // The centre's handle stands at the centre's pixel.
  DevicePoint centre{};
  {
    const std::string out = inPlot(dir_, [] {
      DevicePoint s{}, p{};
      worldToDevice(builtInScene().circle.centre, s, p);
      std::fwrite(&s, sizeof s, 1, stdout);
    });
    ASSERT_EQ(out.size(), sizeof centre);
    std::memcpy(&centre, out.data(), sizeof centre);
  }
  struct Step {
    int x;
    int motions;
    const char* result;
  };
  const Step steps[] = {{centre.x - 6, 4, "2 Schnittpunkte"},
                        {centre.x + 14, 1000, "Gerade schneidet den Kreis nicht"}};
  int at = centre.x;
  for (const Step& step : steps) {
    ASSERT_TRUE(drag(window, at, centre.y, step.x, step.motions)) << "the handle was not taken";
    at = step.x;
    scene.circle.centre = worldOfPixel(dir_, step.x, centre.y);
    const Worked worked = work(dir_, scene);
    EXPECT_EQ(worked.lastLine.rfind(step.result, 0), 0u) << worked.lastLine;
    if (waitForFrame(window, worked.frame) != 0) {
      x_->sendKey(window, "q");
      run.wait(5000);
      FAIL() << "after the drag to " << step.x << " the window shows another frame; the scene "
             << "it ended with: " << run.out() << run.err();
    }
  }
  const std::vector<std::uint32_t> lastFrame = last_;
  // The drag selected the centre: the title names it.
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return x_->findWindow("Schnitt Kreis/Gerade - centre - ? for keys") == window; }, 10000,
      20));

  ASSERT_TRUE(x_->sendKey(window, "q"));
  ASSERT_TRUE(run.wait(10000)) << "q did not end the exploration";
  ASSERT_EQ(run.status(), 0) << run.out() << run.err();
  EXPECT_EQ(run.out(), sceneCommandLine(scene) + "\n");
  std::string why;
  const std::vector<std::uint8_t> plain = plainRun(dir_, argumentsOf(run.out()), why);
  ASSERT_FALSE(plain.empty()) << why;
  EXPECT_EQ(differing(lastFrame, plain), 0) << "the printed line draws another screen";
  const std::vector<std::uint8_t> explored = testsupport::readScreenshot(shot, why);
  EXPECT_TRUE(explored == plain) << "the screenshot is not the last frame without its handles";
}

// Closing the window, or Ctrl-C typed into it, ends the exploration as q does: the scene printed,
// status 0.
TEST_P(ExploreInAWindow, ClosingTheWindowOrCtrlCEndsItWithTheScenePrinted) {
  Child run(program(dir_.file("explored.png")));
  unsigned long window = 0;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return (window = x_->findWindow(exploringTitle)) != 0 || run.wait(0); }, 10000, 20));
  ASSERT_NE(window, 0u) << run.out() << run.err();
  ASSERT_EQ(waitForFrame(window, work(dir_, builtInScene()).frame), 0);
  ASSERT_TRUE(x_->requestClose(window));
  ASSERT_TRUE(run.wait(10000)) << "closing the window did not end the exploration";
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_EQ(run.out(), sceneCommandLine(builtInScene()) + "\n");

  Child again(program(dir_.file("again.png")));
  window = 0;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return (window = x_->findWindow(exploringTitle)) != 0 || again.wait(0); }, 10000, 20));
  ASSERT_NE(window, 0u) << again.out() << again.err();
  ASSERT_EQ(waitForFrame(window, work(dir_, builtInScene()).frame), 0);
  // XTest's keys go where the pointer is: over the window.
  if (!x_->pointTo(window, 10, 10) || !x_->typeKey("c", {"Control_L"}))
    GTEST_SKIP() << "no XTest extension or libXtst";
  ASSERT_TRUE(again.wait(10000)) << "Ctrl-C did not end the exploration";
  EXPECT_EQ(again.status(), 0) << again.err();
  EXPECT_EQ(again.out(), sceneCommandLine(builtInScene()) + "\n");
}

// At scale 2 each screen pixel is two by two of the window's: the pointer is mapped back onto the
// screen's pixels.
INSTANTIATE_TEST_SUITE_P(Desktops, ExploreInAWindow,
                         testing::Values(Desktop{1024, 768, 1}, Desktop{1400, 1050, 2}),
                         [](const testing::TestParamInfo<Desktop>& info) {
                           return "Scale" + std::to_string(info.param.scale);
                         });

}  // namespace
