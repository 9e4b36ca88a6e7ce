// Start and end of the graphics screen: detection, the end marker, the key wait and a failed start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "fixture.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"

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

// Runs body in a child whose standard input (and, when given, output) is the given descriptor; the
// child's exit status is what body returns. `parentEnd` is the parent's end of a pipe, closed in
// the child so that closing it in the parent is the end of the child's input.
pid_t spawn(int in, int out, int parentEnd, const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in, STDIN_FILENO);
    if (out >= 0)
      dup2(out, STDOUT_FILENO);
    if (parentEnd >= 0)
      close(parentEnd);
    _exit(body());
  }
  return pid;
}

// The child's wait status, or -1 after killing it when it has not ended within the time.
int waitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Presses a key every 100 ms until the child ends: a key that arrives while the keyboard is still
// being emptied is rightly thrown away, and the one after it must end the wait.
int pressUntilEnded(int keys, pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (write(keys, "x", 1) != 1)
      break;
    for (int i = 0; i < 20; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid)
        return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return waitFor(pid, std::chrono::milliseconds(100));
}

bool stillRunning(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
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
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  const char early[] = {'a', 'b', 0, 72};
  ASSERT_EQ(write(keys[1], early, sizeof early), static_cast<ssize_t>(sizeof early));

  const pid_t child = spawn(keys[0], -1, keys[1], finishAndCheck);
  close(keys[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(stillRunning(child)) << "the keys pressed before the wait ended it";

  int status = 0;
  if (GetParam().closeInstead) {
    close(keys[1]);
    status = waitFor(child, std::chrono::seconds(10));
  } else {
    status = pressUntilEnded(keys[1], child, std::chrono::seconds(10));
    close(keys[1]);
  }
  ASSERT_NE(status, -1) << "the later key did not end the wait";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), allWell);
}

INSTANTIATE_TEST_SUITE_P(Keys, FinishPlot,
                         testing::Values(LaterKey{"key", false}, LaterKey{"endOfInput", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a device channel every write reaches the device at once, so the end sequence can be read
// from a pseudo terminal while the child still waits for its key.
TEST_F(PlotTest, FinishPlotSendsTheEndSequenceBeforeTheWait) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const int held = open(slave.c_str(), O_RDWR | O_NOCTTY);  // keeps the terminal up and raw
  ASSERT_GE(held, 0);
  termios raw{};
  tcgetattr(held, &raw);
  cfmakeraw(&raw);
  tcsetattr(held, TCSANOW, &raw);

  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  const pid_t child = spawn(keys[0], -1, keys[1], [&] {
    keyboardStart();
    setenv("SCHNITT_LPT1", slave.c_str(), 1);
    openPlotChannel(channelLpt1);
    plotState.plotOutputOn = true;
    plottest::startOffscreen();
    finishPlot();
    return 0;
  });
  close(keys[0]);

  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < 6 && std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) == 1) {
      char buf[64];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0)
        got.append(buf, static_cast<std::size_t>(n));
    }
  }
  EXPECT_EQ(got,
            "SP0;\x1b"
            "E");
  EXPECT_TRUE(stillRunning(child));

  const int status = pressUntilEnded(keys[1], child, std::chrono::seconds(10));
  close(keys[1]);
  close(held);
  close(master);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What the start-up had recorded when the run ended.
void reportState() {
  char line[96];
  const int n =
      std::snprintf(line, sizeof line, "recorded %d %d %.1Lf %d\n", plotState.screenMaxX,
                    plotState.screenMaxY, plotState.screenAspect, plotState.screenMaxColour);
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, line, static_cast<std::size_t>(n));
}

// No display can be opened: the start goes on to the largest colour, which ends the run with
// exit status 1 before anything is drawn (no screenshot is ever written).
TEST_F(PlotTest, AFailedStartEndsAtTheLargestColour) {
  char shot[] = "/tmp/schnitt-shot-XXXXXX";
  const int fd = mkstemp(shot);
  ASSERT_GE(fd, 0);
  close(fd);
  unlink(shot);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const int in = open("/dev/null", O_RDONLY);
  const pid_t child = spawn(in, out[1], out[0], [&] {
    setenv("SCHNITT_DISPLAY", "window", 1);
    setenv("SCHNITT_SCREENSHOT", shot, 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    runtimeOnStop(reportState);
    startGraphics("");
    return 99;  // never reached
  });
  close(out[1]);
  close(in);

  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, n);
  close(out[0]);
  const int status = waitFor(child, std::chrono::seconds(10));
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(text.find("Graphics not initialised"), std::string::npos) << text;
  EXPECT_NE(text.find("recorded 639 479 1.0 0"), std::string::npos) << text;
  EXPECT_NE(access(shot, F_OK), 0) << "something was drawn and shown";
  unlink(shot);
}

}  // namespace
