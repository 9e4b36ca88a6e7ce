// The exploration's parts in the test's own process: its frames against the plain run's screen, the
// steps it refuses, and the numbers of the command line it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/runtime.h"
#include "platform/runtime/settings.h"
#include "platform/screen/graphics.h"
#include "plot/plot.h"
#include "scenario/explore_state.h"
#include "scenario/options.h"  // parseScene
#include "scenario/scenario.h"
#include "tests/support/png.h"
#include "tests/support/tempdir.h"

namespace {

// The plain run's screen at its key wait, on the offscreen display.
class Frames : public testing::Test {
 protected:
  void SetUp() override {
    runtimeStart();
    setenv("SCHNITT_DISPLAY", "offscreen", 1);
    setenv("SCHNITT_LPT1", dir_.file("lpt1").c_str(), 1);  // the copy is off: nothing reaches it
    unsetenv("SCHNITT_SCREENSHOT");
    plotLibraryInit();
    setupRunPlot(false);
    drawAndReport();
    drawEndMarker();
    plain_ = testsupport::frameColours(gfxFramebuffer());
  }
  void TearDown() override { gfxClose(); }

  std::vector<std::uint8_t> screen() const { return testsupport::frameColours(gfxFramebuffer()); }

  testsupport::TempDir dir_;
  std::vector<std::uint8_t> plain_;
};

bool isHandleColour(std::uint8_t c) {
  return std::find(std::begin(overlayColours), std::end(overlayColours), c) !=
         std::end(overlayColours);
}

// Every frame is the plain run's screen pixel for pixel but where a handle lies; the handles are in
// colours the scene never draws, the selected one filled and the pointed one framed.
TEST_F(Frames, AreThePlainScreenApartFromTheHandles) {
  for (std::uint8_t c : plain_)
    ASSERT_FALSE(isHandleColour(c)) << "the scene itself uses colour " << int(c);
  const Scene scene = builtInScene();
  Exploration ex = startExploring(scene);
  ex.pointed = 2;
  drawExploration(ex, false, true);
  const std::vector<std::uint8_t> framed = screen();
  int differing = 0;
  int handlePixels = 0;
  for (std::size_t i = 0; i < framed.size(); ++i) {
    handlePixels += isHandleColour(framed[i]);
    differing += !isHandleColour(framed[i]) && framed[i] != plain_[i];
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(handlePixels, 0);
  // Each handle in yellow at its place; the selected one (the line's point) filled, the pointed one
  // (the centre) framed in light red.
  for (int h = 0; h < handleCount; ++h) {
    DevicePoint at{};
    DevicePoint plotter{};
    worldToDevice(handlePoint(scene, static_cast<Handle>(h)), at, plotter);
    EXPECT_EQ(framed[at.y * 640 + at.x + 3], 14) << "handle " << h;
    EXPECT_EQ(framed[at.y * 640 + at.x] == 14, h == 0) << "handle " << h;
    EXPECT_EQ(framed[at.y * 640 + at.x + 5] == 12, h == 2) << "handle " << h;
  }
  // Without the handles, drawn afresh over a used screen: the plain screen exactly.
  drawExploration(ex, false, false);
  EXPECT_TRUE(screen() == plain_);
}

DevicePoint pixelOf(Vec2 p) {
  DevicePoint at{}, plotter{};
  worldToDevice(p, at, plotter);
  return at;
}

bool textShown(std::string_view text) {
  const std::vector<TextRun>& runs = gfxTextRuns();
  return std::any_of(runs.begin(), runs.end(), [&](const TextRun& r) { return r.text == text; });
}

// The points the run found are marked in each frame, the tangent's one as well; d draws the
// perpendicular from the centre to the line with its length beside it; ? lists the keys over the
// picture until the next key, which then does what it does. All of it in the overlays' colours,
// and none of it in the frame without overlays.
TEST_F(Frames, MarkThePointsTheDistanceAndTheKeysOnRequest) {
  Exploration ex = startExploring(builtInScene());
  drawExploration(ex, false, true);
  ASSERT_EQ(hitCount, 1);
  const DevicePoint touch = pixelOf(hit1);
  EXPECT_EQ(screen()[touch.y * 640 + touch.x], 13);
  EXPECT_EQ(screen()[(touch.y + 4) * 640 + touch.x + 4], 13);  // the cross's arms

  InputEvent d;
  d.code = 'd';
  ASSERT_TRUE(exploreStep(ex, d).changed);
  drawExploration(ex, false, true);
  // The centre (6, 0) lies 10 - 1e-8 from the line x = -3.99999999: a level perpendicular.
  const DevicePoint centre = pixelOf(builtInScene().circle.centre);
  const int middle = (centre.x + touch.x) / 2;
  EXPECT_EQ(screen()[centre.y * 640 + middle], 11);
  EXPECT_TRUE(textShown("delta = 9.99999999")) << "the distance is not written beside it";

  InputEvent help;
  help.code = '?';
  ASSERT_TRUE(exploreStep(ex, help).changed);
  drawExploration(ex, false, true);
  for (int i = 0; i < exploreKeyCount; ++i)
    EXPECT_TRUE(textShown(exploreKeys[i])) << exploreKeys[i];
  EXPECT_NE(exploreKeys[0], std::string_view());
  InputEvent tab;
  tab.code = keyTab;
  ASSERT_TRUE(exploreStep(ex, tab).changed);
  EXPECT_EQ(ex.selected, static_cast<int>(Handle::lineDirection)) << "the next key was lost";
  drawExploration(ex, false, true);
  EXPECT_FALSE(textShown(exploreKeys[0])) << "the keys stay after the next key";
  InputEvent f1;
  f1.scan = scanF1;
  exploreStep(ex, f1);
  EXPECT_TRUE(ex.keys);
  exploreStep(ex, f1);
  EXPECT_FALSE(ex.keys);

  // The status names the selected handle and the keys; a title says how to see them.
  const std::string row = exploreStatus(ex, false);
  for (const char* word : {"direction", "Tab", "arrows", "+/-", "r reset", "p plot", "?", "Esc"})
    EXPECT_NE(row.find(word), std::string::npos) << word << " in " << row;
  for (int h = 0; h < handleCount; ++h) {
    Exploration other = ex;
    other.selected = h;
    EXPECT_LE(exploreStatus(other, false).size(), 79u) << "longer than a terminal's row";
  }
  EXPECT_EQ(exploreStatus(ex, true), "direction - ? for keys");

  // Without the overlays: the plain run's screen, no text beyond the report.
  drawExploration(ex, false, false);
  EXPECT_TRUE(screen() == plain_);
  EXPECT_FALSE(textShown("delta = 9.99999999"));
}

// Steps that leave a scene the run cannot draw or a command line cannot give are refused, and the
// scene stays as it was.
TEST_F(Frames, RefusedStepsLeaveTheSceneAsItWas) {
  const Scene start = builtInScene();
  struct Case {
    const char* what;
    Handle handle;
    bool put;  // put at (x, y) rather than moved by it
    Real x;
    Real y;
  };
  const Case cases[] = {
      {"the direction onto the line's point", Handle::lineDirection, true, start.line.base.x,
       start.line.base.y},
      {"the radius to 0", Handle::radius, true, start.circle.centre.x, start.circle.centre.y},
      {"the radius below 0", Handle::radius, false, -11.0L, 0},
      {"the centre beyond the limit", Handle::centre, false, exploreLimit, 0},
      {"the point beyond the limit", Handle::linePoint, true, 0, -2.0L * exploreLimit},
  };
  for (const Case& c : cases) {
    Scene scene = start;
    const bool taken =
        c.put ? putHandle(scene, c.handle, Vec2{c.x, c.y}) : moveHandle(scene, c.handle, c.x, c.y);
    EXPECT_FALSE(taken) << c.what;
    EXPECT_TRUE(sameScene(scene, start)) << c.what;
  }
  // Steps within reason are taken: the direction handle turns the line, the radius follows it.
  Scene scene = start;
  ASSERT_TRUE(
      putHandle(scene, Handle::lineDirection, Vec2{start.line.base.x + 1, start.line.base.y}));
  EXPECT_EQ(scene.line.dir.x, 1.0L);
  EXPECT_EQ(scene.line.dir.y, 0.0L);
  ASSERT_TRUE(putHandle(scene, Handle::radius, Vec2{6, 3}));
  EXPECT_EQ(scene.circle.radius, 3.0L);
}

InputEvent keyOf(std::uint8_t code, std::uint8_t scan = 0, unsigned modifiers = 0) {
  InputEvent e;
  e.code = code;
  e.scan = scan;
  e.modifiers = modifiers;
  return e;
}

InputEvent pointerOf(InputEvent::Kind kind, DevicePoint at, int button) {
  InputEvent e;
  e.kind = kind;
  e.x = at.x;
  e.y = at.y;
  e.button = button;
  return e;
}

// The exploration as values: each event gives the next state and says what it asks for, with no
// key source or display in between (as a page drives it).
TEST_F(Frames, EachEventGivesTheNextState) {
  const Scene start = builtInScene();
  Exploration ex = startExploring(start);
  const Real pixel = Real{1} / plotState.screenMap.scaleX;

  // Tab and Shift-Tab select; a step of a refused or empty move changes nothing.
  EXPECT_TRUE(exploreStep(ex, keyOf(keyTab)).changed);
  EXPECT_TRUE(exploreStep(ex, keyOf(keyTab)).changed);
  EXPECT_EQ(ex.selected, static_cast<int>(Handle::centre));
  EXPECT_TRUE(exploreStep(ex, keyOf(keyTab, 0, modShift)).changed);
  EXPECT_TRUE(exploreStep(ex, keyOf(keyTab)).changed);
  // Left: the centre one pixel to the left; Shift-Right ten to the right.
  EXPECT_TRUE(exploreStep(ex, keyOf(0, scanLeft)).changed);
  EXPECT_EQ(ex.scene.circle.centre.x, start.circle.centre.x - pixel);
  EXPECT_TRUE(exploreStep(ex, keyOf(0, scanRight, modShift)).changed);
  EXPECT_EQ(ex.scene.circle.centre.x, start.circle.centre.x - pixel + pixel * 10);
  // p asks for the copy and changes nothing; r goes back to the start.
  const ExploreStep plot = exploreStep(ex, keyOf('p'));
  EXPECT_TRUE(plot.plot && !plot.changed && !plot.ended);
  EXPECT_TRUE(exploreStep(ex, keyOf('r')).changed);
  EXPECT_TRUE(sameScene(ex.scene, start));
  EXPECT_FALSE(exploreStep(ex, keyOf('r')).changed);
  // A key of no use, and an event of no kind the exploration knows, are nothing.
  EXPECT_FALSE(exploreStep(ex, keyOf('x')).changed);
  InputEvent odd;
  odd.kind = static_cast<InputEvent::Kind>(200);
  const ExploreStep none = exploreStep(ex, odd);
  EXPECT_FALSE(none.changed || none.ended || none.plot);

  // The pointer over the line's point marks it; a press takes it and selects it, a motion with
  // the button drags it to the pointer, the release lets it go.
  DevicePoint at{}, plotter{};
  worldToDevice(handlePoint(ex.scene, Handle::linePoint), at, plotter);
  EXPECT_TRUE(exploreStep(ex, pointerOf(InputEvent::Kind::motion, at, 0)).changed);
  EXPECT_EQ(ex.pointed, static_cast<int>(Handle::linePoint));
  EXPECT_TRUE(exploreStep(ex, pointerOf(InputEvent::Kind::press, at, 1)).changed);
  EXPECT_EQ(ex.dragged, static_cast<int>(Handle::linePoint));
  EXPECT_EQ(ex.selected, static_cast<int>(Handle::linePoint));
  const DevicePoint to{static_cast<std::int16_t>(at.x + 30), at.y};
  EXPECT_TRUE(exploreStep(ex, pointerOf(InputEvent::Kind::motion, to, 1)).changed);
  EXPECT_GT(ex.scene.line.base.x, start.line.base.x + 29 * pixel);
  exploreStep(ex, pointerOf(InputEvent::Kind::release, to, 1));
  EXPECT_EQ(ex.dragged, -1);

  // Each end: Esc, q, Ctrl-C, the end of input; SIGINT says it was one.
  InputEvent end;
  end.kind = InputEvent::Kind::end;
  InputEvent interrupt;
  interrupt.kind = InputEvent::Kind::interrupt;
  for (const InputEvent& e : {keyOf(keyEsc), keyOf('q'), keyOf(keyCtrlC, 0, modCtrl), end}) {
    const ExploreStep step = exploreStep(ex, e);
    EXPECT_TRUE(step.ended && !step.interrupted) << int(e.code);
  }
  const ExploreStep sent = exploreStep(ex, interrupt);
  EXPECT_TRUE(sent.ended && sent.interrupted);
}

// The printed command line, read by the program's own parser, gives the scene back bit for bit; the
// scale and the corner are named only where they are not the built-in ones.
TEST(CommandLine, PrintedForASceneGivesItBack) {
  EXPECT_EQ(sceneCommandLine(builtInScene()), "schnitt --line -3.99999999,-2,0,1 --circle 6,0,10");
  Scene odd = builtInScene();
  odd.line.base = Vec2{Real{1} / 3, -0.0L};
  odd.line.dir = Vec2{std::sqrt(0.5L), -std::sqrt(0.5L)};
  odd.circle.centre = Vec2{realNextAfter(6, 7), 1.0e-30_r};
  odd.circle.radius = std::sqrt(2.0L) * 1.0e11L;
  Scene scaled = odd;
  scaled.cmPerUnit = 0.1L;
  scaled.world.xmin = -7.25L;
  for (const Scene& scene : {builtInScene(), odd, scaled}) {
    const std::string printed = sceneCommandLine(scene);
    std::vector<std::string> words;
    for (std::size_t at = 0; at != std::string::npos;) {
      const std::size_t next = printed.find(' ', at);
      words.push_back(printed.substr(at, next == std::string::npos ? next : next - at));
      at = next == std::string::npos ? next : next + 1;
    }
    ASSERT_EQ(words.front(), "schnitt");
    std::vector<std::string_view> args(words.begin() + 1, words.end());
    Scene back = builtInScene();
    ASSERT_EQ(parseScene(args, back), "") << printed;
    EXPECT_TRUE(sameScene(back, scene)) << printed;
    EXPECT_EQ(realSignBit(back.line.base.y), realSignBit(scene.line.base.y)) << printed;
    EXPECT_EQ(printed.find("--scale") != std::string::npos, scene.cmPerUnit != 0.5L) << printed;
  }
}

}  // namespace
