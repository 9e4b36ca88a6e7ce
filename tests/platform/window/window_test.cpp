// The window display under a virtual X server: the window opens with its title, shows the
// framebuffer at the whole-number scale, gives the keys sent to it as PC key codes, and closing it
// ends the wait.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

bool haveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command, bounded in time, and gives what it wrote.
std::string shell(const std::string& command, int* status = nullptr) {
  std::string text;
  if (FILE* p = popen(("timeout 10 " + command).c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
      text.append(buffer, n);
    int rc = pclose(p);
    if (status != nullptr)
      *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  return text;
}

// A child that starts the graphics screen in a window, draws, says "ready", and then says every
// key code it reads until the window is closed; then one more wait, which must end at once.
class WindowRun {
 public:
  explicit WindowRun(const std::string& frameFile) {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    std::fflush(nullptr);  // the child must not write out what the parent has buffered
    pid_ = fork();
    if (pid_ == 0) {
      alarm(20);
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      setenv("SCHNITT_DISPLAY", "window", 1);
      platformStart();
      std::int16_t driver = gfxDriverDetect;
      std::int16_t mode = 0;
      gfxStart(driver, mode, "");
      if (!gfxActive()) {
        conWrite("no window\n");
        runHalt(3);
      }
      draw();
      const Framebuffer& frame = gfxFramebuffer();
      if (FILE* f = std::fopen(frameFile.c_str(), "wb")) {
        std::fwrite(frame.pixels.data(), 1, frame.pixels.size(), f);
        std::fclose(f);
      }
      while (keyWaiting())
        keyRead();
      std::uint16_t controlWord = 0;
      asm volatile("fnstcw %0" : "=m"(controlWord));
      char ready[32];
      std::snprintf(ready, sizeof ready, "ready %04X\n", controlWord);
      conWrite(ready);
      for (;;) {
        std::uint8_t code = keyRead();
        conWrite(std::to_string(code) + " ");
        if (code == 27)
          break;
      }
      while (!keyWaiting()) {
      }
      conWrite("again " + std::to_string(keyRead()) + "\n");
      gfxClose();
      runHalt(0);
    }
    close(fds[1]);
    out_ = fds[0];
  }

  ~WindowRun() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
      close(out_);
  }

  bool waitFor(const std::string& text) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (output.find(text) == std::string::npos && Clock::now() < deadline) {
      pollfd pfd{out_, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0)
        continue;
      char buffer[512];
      ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0)
        break;
      output.append(buffer, static_cast<std::size_t>(n));
    }
    return output.find(text) != std::string::npos;
  }

  int finish() {
    waitFor("\x01");  // everything up to the end of the output
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string output;

 private:
  // Every colour, lines at the edges, and text: a picture in which a wrong scale, a shifted row or
  // a wrong palette entry shows.
  static void draw() {
    for (std::int16_t c = 0; c < 16; ++c) {
      gfxSetColour(c);
      for (std::int16_t y = 0; y < 20; ++y)
        gfxLine(static_cast<std::int16_t>(40 * c), static_cast<std::int16_t>(200 + y),
                static_cast<std::int16_t>(40 * c + 39), static_cast<std::int16_t>(200 + y));
    }
    gfxSetColour(15);
    gfxLine(0, 0, 639, 0);
    gfxLine(639, 0, 639, 479);
    gfxLine(639, 479, 0, 479);
    gfxLine(0, 479, 0, 0);
    gfxSetColour(14);
    gfxText(8, 8, "Schnitt");
    gfxSetColour(2);
    gfxLine(0, 479, 639, 0);
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
};

class WindowDisplay : public testing::Test {
 protected:
  void SetUp() override {
#if !__has_include(<SDL2/SDL.h>)
    GTEST_SKIP() << "SDL2 is missing (package libsdl2-dev): there is no window display";
#endif
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
      if (!haveProgram(tool))
        GTEST_SKIP() << tool << " is missing (packages xvfb, xdotool, imagemagick)";
    }
    // Xvfb picks a free display number itself and writes it to the descriptor.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = fork();
    if (xvfb_ == 0) {
      int devNull = open("/dev/null", O_RDWR);
      dup2(devNull, STDIN_FILENO);
      dup2(devNull, STDOUT_FILENO);
      dup2(devNull, STDERR_FILENO);
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    char c;
    while (poll(&pfd, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    frameFile_ = "/tmp/schnitt-window-frame-" + std::to_string(getpid());
  }

  void TearDown() override {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    unsetenv("DISPLAY");
    if (!frameFile_.empty())
      unlink(frameFile_.c_str());
  }

  std::string xdotool(const std::string& args) {
    return shell("xdotool " + args + " 2>&1");
  }

  pid_t xvfb_ = -1;
  std::string display_;
  std::string frameFile_;
};

// The client message of the X protocol, as Xlib lays it out.
struct XClientMessage {
  int type;
  unsigned long serial;
  int sendEvent;
  void* display;
  unsigned long window;
  unsigned long messageType;
  int format;
  long data[5];
};
union XEventBuffer {
  XClientMessage client;
  long pad[24];
};
constexpr int xClientMessage = 33;

// Asks the window to close as a window manager does when its close button is pressed: the
// WM_DELETE_WINDOW message of the window's protocols. Xlib is loaded here, as SDL loads it.
bool requestClose(const std::string& display, unsigned long window) {
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (xlib == nullptr)
    return false;
  auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(xlib, "XOpenDisplay"));
  auto atom =
      reinterpret_cast<unsigned long (*)(void*, const char*, int)>(dlsym(xlib, "XInternAtom"));
  auto send = reinterpret_cast<int (*)(void*, unsigned long, int, long, XEventBuffer*)>(
      dlsym(xlib, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XFlush"));
  auto closeDisplay = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XCloseDisplay"));
  bool sent = false;
  if (open && atom && send && flush && closeDisplay) {
    if (void* x = open(display.c_str())) {
      XEventBuffer event{};
      event.client.type = xClientMessage;
      event.client.window = window;
      event.client.messageType = atom(x, "WM_PROTOCOLS", 0);
      event.client.format = 32;
      event.client.data[0] = static_cast<long>(atom(x, "WM_DELETE_WINDOW", 0));
      event.client.data[1] = 0;  // CurrentTime
      sent = send(x, window, 0, 0, &event) != 0;
      flush(x);
      closeDisplay(x);
    }
  }
  dlclose(xlib);
  return sent;
}

int field(const std::string& shellLines, const std::string& name) {
  auto at = shellLines.find(name + "=");
  return at == std::string::npos ? -1 : std::atoi(shellLines.c_str() + at + name.size() + 1);
}

TEST_F(WindowDisplay, ShowsTheFramebufferScaledAndTakesKeysUntilClosed) {
  WindowRun run(frameFile_);
  ASSERT_TRUE(run.waitFor("\n")) << run.output;
  // The floating-point unit is armed as the run-time start left it, whatever SDL did to it.
  ASSERT_EQ(run.output, "ready 0372\n");
  std::string id = shell("xdotool search --sync --name 'Schnitt Kreis/Gerade' | head -n 1");
  ASSERT_FALSE(id.empty()) << "no window with the title";
  id.erase(id.find_last_not_of("\n") + 1);
  usleep(300 * 1000);  // the first picture is presented when the wait begins

  // The window is the framebuffer at twice its size on a 1280 x 1024 desktop.
  std::string geometry = xdotool("getwindowgeometry --shell " + id);
  int left = field(geometry, "X");
  int top = field(geometry, "Y");
  EXPECT_EQ(field(geometry, "WIDTH"), 1280) << geometry;
  EXPECT_EQ(field(geometry, "HEIGHT"), 960) << geometry;
  std::string screen = shell("import -window root -depth 8 rgb:-");
  ASSERT_EQ(screen.size(), 1280u * 1024u * 3u) << "screenshot failed";
  Framebuffer frame;
  {
    FILE* f = std::fopen(frameFile_.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(frame.pixels.data(), 1, frame.pixels.size(), f), frame.pixels.size());
    std::fclose(f);
  }
  int wrong = 0;
  std::string first;
  for (int y = 0; y < Framebuffer::height * 2 && top + y < 1024; ++y) {
    for (int x = 0; x < Framebuffer::width * 2 && left + x < 1280; ++x) {
      std::size_t at = (static_cast<std::size_t>(top + y) * 1280 + (left + x)) * 3;
      auto shown = static_cast<std::uint32_t>(static_cast<unsigned char>(screen[at]) << 16 |
                                              static_cast<unsigned char>(screen[at + 1]) << 8 |
                                              static_cast<unsigned char>(screen[at + 2]));
      std::uint32_t expected = paletteRgb[frame.at(x / 2, y / 2)];
      if (shown != expected && wrong++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "screen (%d, %d) is %06X, pixel (%d, %d) is %06X", x, y,
                      shown, x / 2, y / 2, expected);
        first = text;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << first;

  // Keys sent to the window; there is no window manager to give it the focus.
  xdotool("key --window " + id + " a");
  EXPECT_TRUE(run.waitFor("97 ")) << run.output;
  xdotool("key --window " + id + " Return");
  EXPECT_TRUE(run.waitFor("13 ")) << run.output;
  xdotool("key --window " + id + " Left");
  EXPECT_TRUE(run.waitFor("0 75 ")) << run.output;
  xdotool("key --window " + id + " F10");
  EXPECT_TRUE(run.waitFor("0 68 ")) << run.output;

  ASSERT_TRUE(requestClose(display_, std::stoul(id)));
  EXPECT_TRUE(run.waitFor("again 27\n")) << run.output;
  EXPECT_EQ(run.finish(), 0) << run.output;
  EXPECT_EQ(run.output, "ready 0372\n97 13 0 75 0 68 27 again 27\n");
}

TEST(WindowWithoutDesktop, AskedForWithoutAnXServerTheScreenStaysInTextMode) {
  std::string frameFile = "/tmp/schnitt-window-none-" + std::to_string(getpid());
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  WindowRun run(frameFile);
  EXPECT_EQ(run.finish(), 3);
  EXPECT_EQ(run.output, "no window\n");
}

}  // namespace
