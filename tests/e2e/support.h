// Running the built program as a user does: a child process with an environment of our own, bounded
// waits, the screenshot read back, a virtual X display and the few X11 requests a user's desktop
// would make (look at a window, close it, notice one being created).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// The built schnitt.
std::string programPath();

// The environment every run starts from: a plain PATH and HOME, nothing of the caller's.
std::vector<std::string> cleanEnvironment(const std::vector<std::string>& extra);

// The first executable of that name on the usual paths, or "" when there is none.
std::string findExecutable(const std::string& name);

// A directory of its own, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct Launch {
  std::string path;
  std::vector<std::string> args;  // without the program name
  std::vector<std::string> env;
  int stdinFd = -1;   // -1: /dev/null
  int stdoutFd = -1;  // -1: collected in out()
  int stderrFd = -1;  // -1: collected in err()
};

// A running child; killed and reaped at the end if it is still there.
class Child {
 public:
  explicit Child(const Launch& launch);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits at most timeoutMs for the child to end, collecting its output meanwhile; true when it
  // ended.
  bool wait(int timeoutMs);
  bool ended() const { return ended_; }
  // The exit status, or 128 + the signal that ended it.
  int status() const { return status_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  pid_t pid() const { return pid_; }

 private:
  void collect(int waitMs);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool ended_ = false;
  int status_ = -1;
  std::string out_;
  std::string err_;
};

// Runs to the end; a run that does not end within the time is killed and reported as status -1.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};
Outcome run(const Launch& launch, int timeoutMs = 20000);

// The screenshot as colour numbers, row by row; a colour outside the palette reads 255. Empty with
// a reason when the file cannot be read or is not 640 x 480.
std::vector<std::uint8_t> readScreenshot(const std::string& path, std::string& why);

// A pseudo terminal: the master for the test, the slave for the program.
struct Pty {
  int master = -1;
  int slave = -1;
  bool open(std::string& why);
  ~Pty();
};

// Xvfb on a display number it picks itself; stopped at the end.
class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool start(std::string& why);                      // 1024 x 768 x 24, no network
  const std::string& name() const { return name_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A connection to an X display through libX11, loaded at run time.
class XClient {
 public:
  XClient() = default;
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connect(const std::string& display, std::string& why);
  // The window's contents as 0xRRGGBB, sampled at the centre of each of its 640 x 480 logical
  // pixels; empty when it cannot be read.
  std::vector<std::uint32_t> grab(unsigned long window);
  // Asks the window to close, as a window manager does for its close button.
  void requestClose(unsigned long window);
  // From now on, counts the top-level windows created on the display.
  void watchCreations();
  int creations();

 private:
  void* display_ = nullptr;
  int created_ = 0;
};

}  // namespace e2e
