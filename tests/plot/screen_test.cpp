// Start and end of the graphics screen: detection, the end marker, the key wait and a failed start.
#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/display/display.h"
#include "platform/keys/keyboard.h"
#include "platform/runtime/runtime.h"
#include "tests/plot/screen_and_channel.h"
#include "tests/support/child.h"
#include "tests/support/tempdir.h"
#include "tests/support/terminal.h"

namespace {

using plottest::PlotTest;

TEST_F(PlotTest, InitGraphicsTakesTheDetectedAdapter) {
  std::int16_t driver = -1;
  std::int16_t mode = -1;
  gfxDetect(driver, mode);
  setenv("SCHNITT_DISPLAY", "offscreen", 1);
  initGraphics(5, 7, "C:\\DRIVERS");

  const PlotState& s = plotState;
  EXPECT_EQ(s.graphDriver, driver);
  EXPECT_EQ(s.graphMode, mode);
  EXPECT_EQ(s.driverDir.str(), "C:\\DRIVERS");
  EXPECT_EQ(s.screenMaxX, 639);
  EXPECT_EQ(s.screenMaxY, 479);
  EXPECT_EQ(s.screenAspect, 1.0L);
  EXPECT_EQ(s.screenMaxColour, 15);
  EXPECT_TRUE(gfxActive());
}

// -- Child processes --

using testsupport::Child;

// A child whose standard input is the given descriptor and whose exit status is what body
// returns; its standard output is collected.
testsupport::Launch inChild(int in, std::function<int()> body) {
  testsupport::Launch launch;
  launch.stdinFd = in;
  launch.stderrFd = STDERR_FILENO;
  launch.body = [body] { _exit(body()); };
  return launch;
}

// Presses a key every 100 ms until the child ends: a key that arrives while the keyboard is still
// being emptied is rightly thrown away, and the one after it must end the wait. The test holds the
// read end of `keys` too, so that a key pressed just after the child's end finds the pipe open.
void pressUntilEnded(testsupport::Pipe& keys, Child& child) {
  while (keys.write("x") && !child.wait(100) && !child.timedOut()) {
  }
  child.finish();
}

// Codes by which a child tells what it found wrong after finishPlot returned.
enum ChildResult { allWell = 0, markerWrong = 10, penColourChanged = 11, screenStillOn = 12 };

int finishAndCheck() {
  keyboardStart();
  plottest::startOffscreen();
  plotState.penColour = 7;
  finishPlot();
  if (plotState.penColour != 7)
    return penColourChanged;
  if (gfxActive())
    return screenStillOn;

  // A square from (609, 449) to (629, 469) with both diagonals, in dark grey: 4 sides of 21 pixels
  // share 4 corners; the diagonals add 19 and 18 pixels, meeting at the centre.
  const plottest::PixelSpan span = plottest::pixelsOf(8);
  const Framebuffer& fb = gfxFramebuffer();
  const bool right = span.count == 80 + 19 + 18 && span.left == 609 && span.right == 629 &&
                     span.top == 449 && span.bottom == 469 && fb.at(619, 459) == 8 &&
                     fb.at(614, 454) == 8 && fb.at(624, 454) == 8 && fb.at(609, 459) == 8 &&
                     fb.at(629, 459) == 8 && fb.at(619, 449) == 8 && fb.at(619, 469) == 8;
  return right ? allWell : markerWrong;
}

struct LaterKey {
  const char* name;
  bool closeInstead;  // the end of input counts as the final key
};

class FinishPlot : public PlotTest, public testing::WithParamInterface<LaterKey> {};

// Keys already waiting (a plain key and a two-code key) are thrown away: the child must still be
// waiting a while later, and ends only once a new key (or the end of input) arrives.
TEST_P(FinishPlot, DrawsTheMarkerAndWaitsForALaterKey) {
  testsupport::Pipe keys;
  ASSERT_TRUE(keys.ok());
  ASSERT_TRUE(keys.write(std::string("ab\0\x48", 4)));

  Child child(inChild(keys.readEnd(), finishAndCheck));
  // Once the child has taken the early keys it must be asleep in the wait for a later one: keys
  // that ended the wait would have it running to its end instead.
  EXPECT_TRUE(testsupport::waitUntil([&] {
    return keys.unread() == 0 && testsupport::processState(child.pid()) == 'S';
  })) << "the keys pressed before the wait ended it";
  EXPECT_FALSE(child.wait(0)) << "the keys pressed before the wait ended it";

  if (GetParam().closeInstead) {
    keys.closeWrite();
    child.finish();
  } else {
    pressUntilEnded(keys, child);
  }
  ASSERT_FALSE(child.timedOut()) << "the later key did not end the wait";
  EXPECT_EQ(child.status(), allWell);
}

INSTANTIATE_TEST_SUITE_P(Keys, FinishPlot,
                         testing::Values(LaterKey{"key", false}, LaterKey{"endOfInput", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a device channel every write reaches the device at once, so the end sequence can be read
// from a pseudo terminal while the child still waits for its key.
TEST_F(PlotTest, FinishPlotSendsTheEndSequenceBeforeTheWait) {
  testsupport::Pty port;
  std::string why;
  ASSERT_TRUE(port.open(why)) << why;
  // The test's side keeps the terminal up; raw, so that the bytes arrive as they are.
  termios raw = port.found;
  cfmakeraw(&raw);
  tcsetattr(port.slave, TCSANOW, &raw);
  const std::string slave = ptsname(port.master);

  testsupport::Pipe keys;
  Child child(inChild(keys.readEnd(), [&] {
    keyboardStart();
    setenv("SCHNITT_LPT1", slave.c_str(), 1);
    openPlotChannel(channelLpt1);
    plotState.plotOutputOn = true;
    plottest::startOffscreen();
    finishPlot();
    return 0;
  }));

  std::string got;
  testsupport::waitUntil([&] {
    got += port.shown(10);
    return got.size() >= 6;
  });
  EXPECT_EQ(got,
            "SP0;\x1b"
            "E");
  EXPECT_FALSE(child.wait(0)) << "it ended before its key";

  pressUntilEnded(keys, child);
  ASSERT_FALSE(child.timedOut());
  EXPECT_EQ(child.status(), 0);
}

// What the start-up had recorded when the run ended.
void reportState() {
  char line[96];
  const int n = std::snprintf(line, sizeof line, "recorded %d %d %.1f %d\n", plotState.screenMaxX,
                              plotState.screenMaxY, static_cast<double>(plotState.screenAspect),
                              plotState.screenMaxColour);
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, line, static_cast<std::size_t>(n));
}

// No display can be opened: the start goes on to the largest colour, which ends the run with
// exit status 1 before anything is drawn (no screenshot is ever written).
TEST_F(PlotTest, AFailedStartEndsAtTheLargestColour) {
  testsupport::TempDir dir("schnitt-screen");
  const std::string shot = dir.file("shot.png");
  testsupport::Launch launch;  // standard input /dev/null, standard output collected
  launch.stderrFd = STDERR_FILENO;
  launch.body = [&] {
    setenv("SCHNITT_DISPLAY", "window", 1);
    setenv("SCHNITT_SCREENSHOT", shot.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    runtimeOnStop(reportState);
    displayStart();
    startGraphics("");
    _exit(99);  // never reached
  };
  Child child(launch);
  ASSERT_EQ(child.finish(), 1);
  EXPECT_NE(child.out().find("Graphics not initialised"), std::string::npos) << child.out();
  EXPECT_NE(child.out().find("recorded 639 479 1.0 0"), std::string::npos) << child.out();
  EXPECT_NE(access(shot.c_str(), F_OK), 0) << "something was drawn and shown";
}

}  // namespace
