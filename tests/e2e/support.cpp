// Child processes, the screenshot reader, pseudo terminals, Xvfb and the X11 client of the e2e
// tests.
#include "tests/e2e/support.h"

#include <fcntl.h>
#include <png.h>  // the screenshot is read back with the same library that wrote it
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>  // TIOCSCTTY: the terminal a run is given becomes its own
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/framebuffer.h"
#include "platform/library.h"  // libX11 is opened only when a test asks for a display

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>  // only for the layouts of its structures; the functions are opened at run time
// Starts programs with captured output and provides what such runs need: a clean environment, a
// temporary folder, a pseudo terminal, a virtual X display and a client that looks at its windows.
// A Launch goes into Child, which forks; Child::wait then reads the pipes while it waits, and run
// packs the result into an Outcome. Processes, descriptors, folders and connections belong to
// objects whose destructors release them. The X client does real work only where this macro is
// defined; elsewhere its methods are stubs and connect gives the reason.
#define SCHNITT_E2E_HAVE_XLIB 1
#endif

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting without end. Parts of a
// millisecond are cut off, so 0.9 ms left counts as 0.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Builds the null-terminated array that execve expects. The pointers lead into the given strings,
// so the vector must outlive the result and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings)
    p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

// The path is fixed when the tests are built, through the macro.
std::string programPath() {
  return SCHNITT_PROGRAM;
}

// This is the whole environment of the child; nothing is taken over from the shell that runs the
// tests. The extras are appended without a look at the names, so a name given again makes a second
// entry and does not replace the first.
std::vector<std::string> cleanEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/tmp", "LANG=C"};
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Looks in three fixed folders and not in PATH; an empty string means the program was not found.
std::string findExecutable(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0)
      return path;
  }
  return "";
}

TempDir::TempDir() {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char name[] = "/tmp/schnitt-e2e-XXXXXX";
  if (::mkdtemp(name) != nullptr)
    path_ = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // An empty path means that no folder was made. The error_code form reports a failed removal
  // there instead of throwing out of a destructor.
  if (!path_.empty())
    std::filesystem::remove_all(path_, ignored);
}

// A pipe is made only for a stream the caller gave no descriptor for. The argument and environment
// arrays are built before the fork, so that the child has little left to do but system calls until
// execve.
Child::Child(const Launch& launch) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // O_CLOEXEC closes the pipe ends themselves at execve; the copies that dup2 puts on 1 and 2 do
  // not carry the flag and stay open.
  if (launch.stdoutFd < 0 && ::pipe2(outPipe, O_CLOEXEC) != 0)
    return;
  if (launch.stderrFd < 0 && ::pipe2(errPipe, O_CLOEXEC) != 0)
    return;
  std::vector<std::string> argv = {launch.path};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env = launch.env;
  std::vector<char*> argp = pointers(argv);
  std::vector<char*> envp = pointers(env);

  pid_ = ::fork();
  if (pid_ == 0) {
    // Without a descriptor the program reads from /dev/null and meets the end of input at once,
    // instead of waiting at the tester's terminal.
    int in = launch.stdinFd >= 0 ? launch.stdinFd : ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(launch.stdoutFd >= 0 ? launch.stdoutFd : outPipe[1], 1);
    ::dup2(launch.stderrFd >= 0 ? launch.stderrFd : errPipe[1], 2);
    ::setsid();  // its own session: a terminal it is given becomes its own, not ours
    // Must come after setsid: only a session leader without a controlling terminal can take one.
    if (launch.stdinFd >= 0 && ::isatty(0))
      ::ioctl(0, TIOCSCTTY, 0);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  // The parent has to give up its write ends, or its reads would never see the end of the stream
  // after the child has gone.
  if (outPipe[1] >= 0)
    ::close(outPipe[1]);
  if (errPipe[1] >= 0)
    ::close(errPipe[1]);
  // These stay -1 for a stream the caller supplied, and collect leaves those out.
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
}

Child::~Child() {
  // A child still running is killed and then waited for, so that no zombie stays behind. One
  // already collected by wait is left alone, since its process number may belong to another
  // process by then.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0)
    ::close(outFd_);
  if (errFd_ >= 0)
    ::close(errFd_);
}

// Waits once, up to waitMs, and takes at most 4096 bytes from each stream that has something;
// callers repeat it for the rest.
void Child::collect(int waitMs) {
  pollfd fds[2];
  int n = 0;
  for (int fd : {outFd_, errFd_}) {
    if (fd >= 0)
      fds[n++] = {fd, POLLIN, 0};
  }
  if (n == 0) {
    // With nothing left to read this sleeps for the time asked, so that the loop in wait does not
    // spin.
    if (waitMs > 0)
      ::poll(nullptr, 0, waitMs);
    return;
  }
  if (::poll(fds, n, waitMs) <= 0)
    return;
  for (int i = 0; i < n; ++i) {
    // POLLHUP counts too: once the writer has closed, it can come without POLLIN, and only the
    // read that follows finds the end and closes the stream.
    if ((fds[i].revents & (POLLIN | POLLHUP)) == 0)
      continue;
    char buffer[4096];
    ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    // End of stream and a read error are treated alike: the member becomes -1 and the descriptor
    // is closed, so later calls pass it over.
    if (got > 0) {
      (fds[i].fd == outFd_ ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
    } else {
      (fds[i].fd == outFd_ ? outFd_ : errFd_) = -1;
      ::close(fds[i].fd);
    }
  }
}

// Returns false on a timeout and leaves the child running; the destructor ends it later.
bool Child::wait(int timeoutMs) {
  if (pid_ <= 0)
    return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ended_) {
    int raw = 0;
    pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      ended_ = true;
      // A death by signal is given as 128 plus its number, as shells do: SIGKILL, 9, becomes 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    if (msLeft(deadline) == 0)
      return false;
    // Reading while waiting is needed because a pipe holds only so much; a child that filled it
    // would block and never end. The limit of 20 ms lets the loop notice an exit soon even when
    // the child is silent.
    collect(std::min(20, msLeft(deadline)));
  }
  // What it wrote last; a pipe still held open elsewhere is not waited for long.
  const auto drainEnd = Clock::now() + std::chrono::milliseconds(1000);
  while ((outFd_ >= 0 || errFd_ >= 0) && msLeft(drainEnd) > 0)
    collect(50);
  return true;
}

// On a timeout the status keeps its initial value, the output so far is still returned, and the
// child is killed as it goes out of scope.
Outcome run(const Launch& launch, int timeoutMs) {
  Child child(launch);
  Outcome outcome;
  if (child.wait(timeoutMs))
    outcome.status = child.status();
  outcome.out = child.out();
  outcome.err = child.err();
  return outcome;
}

// Turns the picture into one palette index per pixel, row by row. An empty result means failure,
// with the reason in why.
std::vector<std::uint8_t> readScreenshot(const std::string& path, std::string& why) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    why = "cannot read " + path + ": " + image.message;
    return {};
  }
  // Everything below counts on the framebuffer's size. The image has to be freed by hand here,
  // because the call that finishes the read, and frees it, is not reached.
  if (image.width != Framebuffer::width || image.height != Framebuffer::height) {
    why = path + " is " + std::to_string(image.width) + " x " + std::to_string(image.height);
    png_image_free(&image);
    return {};
  }
  // Set before the buffer is sized, since PNG_IMAGE_SIZE follows the format: three bytes per
  // pixel, whatever the file itself holds.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    why = "cannot decode " + path + ": " + image.message;
    return {};
  }
  // 255 stays where a pixel's colour is not in the palette.
  std::vector<std::uint8_t> colours(Framebuffer::width * Framebuffer::height, 255);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // Packs the three bytes with red on top, so 255, 128, 0 becomes 0xFF8000, for comparison with
    // paletteRgb.
    std::uint32_t value =
        (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    // The search does not stop at a match, so of two equal palette entries the later one gives the
    // index.
    for (std::size_t c = 0; c < paletteRgb.size(); ++c) {
      if (paletteRgb[c] == value)
        colours[i] = static_cast<std::uint8_t>(c);
    }
  }
  return colours;
}

bool Pty::open(std::string& why) {
  // O_NOCTTY keeps the terminal from becoming that of the test process. The other side can be
  // opened only after grantpt and unlockpt, in this order.
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    why = std::string("no pseudo terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ::ptsname(master);
  slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (slave < 0)
    why = std::string("cannot open the terminal side: ") + std::strerror(errno);
  return slave >= 0;
}

Pty::~Pty() {
  if (slave >= 0)
    ::close(slave);
  if (master >= 0)
    ::close(master);
}

VirtualDisplay::~VirtualDisplay() {
  // SIGTERM lets the server shut down in order; the wait has no time limit.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

// On failure the reason is in why. If the server had already been forked, pid_ stays set and the
// destructor ends it.
bool VirtualDisplay::start(std::string& why) {
  std::string xvfb = findExecutable("Xvfb");
  if (xvfb.empty()) {
    why = "Xvfb is not installed (apt-get install xvfb)";
    return false;
  }
  int ready[2];
  // A plain pipe, because Xvfb must inherit the write end; only the read end is marked to close at
  // execve.
  if (::pipe(ready) != 0) {
    why = "no pipe";
    return false;
  }
  ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  pid_ = ::fork();
  if (pid_ == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // With -displayfd the server picks a free display number itself and writes it to the
    // descriptor named here, so test runs side by side do not compete for one number.
    std::string fd = std::to_string(ready[1]);
    ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
            "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  // The number may arrive in pieces, and only the newline shows that it is complete. If Xvfb dies
  // first, the read returns 0 and ends the loop.
  while (msLeft(deadline) > 0 && number.find('\n') == std::string::npos) {
    pollfd p{ready[0], POLLIN, 0};
    if (::poll(&p, 1, msLeft(deadline)) <= 0)
      break;
    char c[16];
    ssize_t got = ::read(ready[0], c, sizeof c);
    if (got <= 0)
      break;
    number.append(c, static_cast<std::size_t>(got));
  }
  ::close(ready[0]);
  if (number.find('\n') == std::string::npos) {
    why = "Xvfb did not start within 15 s";
    return false;
  }
  // The text "99" and a newline become ":99".
  name_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

#ifdef SCHNITT_E2E_HAVE_XLIB

namespace {

// The libX11 functions the tests use, found by name when a test first asks for a display.
#define E2E_X_FUNCTIONS(X) \
  X(XOpenDisplay)          \
  X(XCloseDisplay)         \
  X(XGetWindowAttributes)  \
  X(XGetImage)             \
  X(XInternAtom)           \
  X(XSendEvent)            \
  X(XFlush)                \
  X(XSync)                 \
  X(XSelectInput)          \
  X(XPending)              \
  X(XNextEvent)            \
  X(XSetErrorHandler)

// The list is expanded twice, once for the pointers and once for the lookup, so a function added
// to it gets both.
struct XFunctions {
  E2E_X_FUNCTIONS(SCHNITT_LIBRARY_POINTER)
  bool resolve(void* library) {
    bool complete = true;
    E2E_X_FUNCTIONS(SCHNITT_LIBRARY_RESOLVE)
    return complete;
  }
};

// Shared by all clients and filled by the first connect; nothing may be called through it before
// that has succeeded.
XFunctions x;

// A window that goes away between two requests is no reason to end the test run.
int ignoreXError(::Display*, XErrorEvent*) {
  // Xlib's own handler would end the process; coming back from this one is enough, and its value
  // is ignored.
  return 0;
}

}  // namespace

XClient::~XClient() {
  if (display_)
    x.XCloseDisplay(static_cast<::Display*>(display_));
}

bool XClient::connect(const std::string& display, std::string& why) {
  // Tried once per process; a failure is remembered and reported again by later calls.
  static const bool loaded = openLibrary("libX11.so.6", x);
  if (!loaded) {
    why = "libX11 cannot be loaded";
    return false;
  }
  display_ = x.XOpenDisplay(display.c_str());
  if (!display_) {
    why = "cannot connect to " + display;
    return false;
  }
  x.XSetErrorHandler(ignoreXError);
  return true;
}

std::vector<std::uint32_t> XClient::grab(unsigned long window) {
  auto* dpy = static_cast<::Display*>(display_);
  XWindowAttributes attributes{};
  // The window must be visible and at least as large as the framebuffer, since XGetImage fails on
  // one that is not viewable.
  if (!x.XGetWindowAttributes(dpy, window, &attributes) || attributes.width < Framebuffer::width ||
      attributes.height < Framebuffer::height || attributes.map_state != IsViewable) {
    return {};
  }
  XImage* image = x.XGetImage(dpy, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image)
    return {};
  // The largest whole factor that fits both ways: a window 1280 wide over a framebuffer 640 wide
  // allows 2, unless the height allows less.
  const int scale =
      std::min(attributes.width / Framebuffer::width, attributes.height / Framebuffer::height);
  std::vector<std::uint32_t> rgb(Framebuffer::width * Framebuffer::height);
  for (int yy = 0; yy < Framebuffer::height; ++yy) {
    for (int xx = 0; xx < Framebuffer::width; ++xx) {
      // Samples the middle of each enlarged pixel: at scale 2, column 5 is read at 11.
      unsigned long pixel =
          image->f.get_pixel(image, xx * scale + scale / 2, yy * scale + scale / 2);
      // Keeps the 24 colour bits and drops whatever the server has in the bits above them.
      rgb[yy * Framebuffer::width + xx] = static_cast<std::uint32_t>(pixel & 0xFFFFFF);
    }
  }
  image->f.destroy_image(image);
  return rgb;
}

// Asks the way a window manager does when its close button is pressed; the program itself decides
// how to respond. The flush is needed because Xlib would otherwise keep the message in its buffer.
void XClient::requestClose(unsigned long window) {
  auto* dpy = static_cast<::Display*>(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = x.XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(x.XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  x.XSendEvent(dpy, window, False, NoEventMask, &event);
  x.XFlush(dpy);
}

void XClient::watchCreations() {
  auto* dpy = static_cast<::Display*>(display_);
  x.XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  // Waits until the server has taken the selection, so windows created after this call are
  // reported; False keeps events already queued.
  x.XSync(dpy, False);
}

int XClient::creations() {
  auto* dpy = static_cast<::Display*>(display_);
  // Brings in all events the server has sent so far before they are counted. The result is a
  // running total over all calls, not the number since the last one.
  x.XSync(dpy, False);
  while (x.XPending(dpy) > 0) {
    XEvent event;
    x.XNextEvent(dpy, &event);
    if (event.type == CreateNotify)
      ++created_;
  }
  return created_;
}

#else

XClient::~XClient() = default;
// Always fails, so a test learns the reason here; the stubs below answer with nothing.
bool XClient::connect(const std::string&, std::string& why) {
  why = "the X11 headers were not there when the tests were built (apt-get install libx11-dev)";
  return false;
}
std::vector<std::uint32_t> XClient::grab(unsigned long) {
  return {};
}
void XClient::requestClose(unsigned long) {}
void XClient::watchCreations() {}
int XClient::creations() {
  return 0;
}

#endif

}  // namespace e2e
