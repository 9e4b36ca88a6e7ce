// Xvfb and the X11 client.
#include "tests/support/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/runtime/library.h"  // libX11 is opened only when a test asks for a display
#include "platform/screen/framebuffer.h"
#include "tests/support/child.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>  // only for the layouts of its structures; the functions are opened at run time
// Chooses between the XClient that works through Xlib and the one below whose calls only report
// failure. VirtualDisplay needs no Xlib and is built either way.
#define SCHNITT_TESTS_HAVE_XLIB 1
#endif

namespace testsupport {

VirtualDisplay::VirtualDisplay() = default;

VirtualDisplay::~VirtualDisplay() {
  // SIGTERM lets it remove its socket and lock file.
  if (server_)
    server_->terminate(SIGTERM, 5000);
}

// SIGKILL leaves the server no chance to tidy up, so its socket and lock file are removed here.
// The reset makes a second call, and the destructor, do nothing.
void VirtualDisplay::kill() {
  if (!server_)
    return;
  server_->terminate(SIGKILL, 5000);
  server_.reset();
  // Drops the colon: ":99" gives "99", and so /tmp/.X11-unix/X99 and /tmp/.X99-lock.
  const std::string number = name_.substr(1);
  ::unlink(("/tmp/.X11-unix/X" + number).c_str());
  ::unlink(("/tmp/.X" + number + "-lock").c_str());
}

// Lets Xvfb pick a free display number and report it through a pipe, so that test runs side by
// side do not fight over one.
bool VirtualDisplay::start(std::string& why, int width, int height) {
  const std::string xvfb = findExecutable("Xvfb");
  if (xvfb.empty()) {
    why = "Xvfb is not installed (apt-get install xvfb)";
    return false;
  }
  int ready[2];
  // Both ends close on exec; `keepFds` names the write end as the one the server is to have.
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    why = "no pipe";
    return false;
  }
  Launch launch;
  launch.program = xvfb;
  // With 640 and 480 the screen argument is "640x480x24", 24 bits being the depth. -noreset keeps
  // the server from resetting when its last client leaves.
  launch.args = {"-displayfd",
                 std::to_string(ready[1]),
                 "-screen",
                 "0",
                 std::to_string(width) + "x" + std::to_string(height) + "x24",
                 "-nolisten",
                 "tcp",
                 "-noreset"};
  launch.env = cleanEnvironment();
  launch.stdoutFd = launch.stderrFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  launch.keepFds = {ready[1]};
  launch.deadlineMs = -1;
  // The parent's copy of the write end is closed once the child exists; while it stayed open, the
  // read below could not see the end of the pipe if Xvfb died.
  server_ = std::make_unique<Child>(launch);
  ::close(launch.stdoutFd);
  ::close(ready[1]);
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd p{ready[0], POLLIN, 0};
    // Waits in slices of 100 ms so that the deadline is looked at again; a timeout or an
    // interrupted poll simply goes round once more.
    if (::poll(&p, 1, 100) <= 0)
      continue;
    char c[16];
    const ssize_t got = ::read(ready[0], c, sizeof c);
    // Zero bytes mean that the server closed its end, so waiting on is pointless.
    if (got <= 0)
      break;
    number.append(c, static_cast<std::size_t>(got));
  }
  ::close(ready[0]);
  // Only the newline proves the number whole: "9" could be the first piece of "99". On failure
  // `server_` stays set, and the destructor ends the process.
  if (number.find('\n') == std::string::npos) {
    why = "Xvfb did not start within 15 s";
    return false;
  }
  name_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

#ifdef SCHNITT_TESTS_HAVE_XLIB

namespace {

// The libX11 functions the tests use, found by name when a test first asks for a display.
#define SUPPORT_X_FUNCTIONS(X) \
  X(XOpenDisplay)              \
  X(XCloseDisplay)             \
  X(XGetWindowAttributes)      \
  X(XGetImage)                 \
  X(XInternAtom)               \
  X(XSendEvent)                \
  X(XFlush)                    \
  X(XSync)                     \
  X(XSelectInput)              \
  X(XPending)                  \
  X(XNextEvent)                \
  X(XSetErrorHandler)          \
  X(XQueryTree)                \
  X(XFetchName)                \
  X(XFree)                     \
  X(XStringToKeysym)           \
  X(XKeysymToKeycode)          \
  X(XDestroyWindow)            \
  X(XKillClient)               \
  X(XResizeWindow)             \
  X(XTranslateCoordinates)     \
  X(XQueryKeymap)

// One list makes both the pointers and their lookup, so a new libX11 function needs only an entry
// in SUPPORT_X_FUNCTIONS.
struct XFunctions {
  SUPPORT_X_FUNCTIONS(SCHNITT_LIBRARY_POINTER)
  bool resolve(void* library) {
    bool complete = true;
    SUPPORT_X_FUNCTIONS(SCHNITT_LIBRARY_RESOLVE)
    return complete;
  }
};

// Shared by all clients and filled by the first connect(). `display_` is set only after that
// succeeded, so a non-null `display_` means the pointers can be called.
XFunctions x;

// XTest, from libXtst: input that the server takes as a real device's.
#define SUPPORT_XTEST_FUNCTIONS(X) \
  X(XTestQueryExtension)           \
  X(XTestFakeMotionEvent)          \
  X(XTestFakeButtonEvent)          \
  X(XTestFakeKeyEvent)

// The signatures are written out by hand, without the XTest header, and must match libXtst's. The
// member names must match the list that resolve() goes through.
struct XTestFunctions {
  Bool (*XTestQueryExtension)(::Display*, int*, int*, int*, int*) = nullptr;
  int (*XTestFakeMotionEvent)(::Display*, int, int, int, unsigned long) = nullptr;
  int (*XTestFakeButtonEvent)(::Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*XTestFakeKeyEvent)(::Display*, unsigned, Bool, unsigned long) = nullptr;
  bool resolve(void* library) {
    bool complete = true;
    SUPPORT_XTEST_FUNCTIONS(SCHNITT_LIBRARY_RESOLVE)
    return complete;
  }
};

XTestFunctions xtest;

// The library is loaded once per process, and a failure is remembered as well. The extension is
// asked for at each call, since it belongs to the server; the numbers it returns are not used.
bool haveXTest(::Display* dpy) {
  static const bool loaded = openLibrary("libXtst.so.6", xtest);
  int event = 0, error = 0, major = 0, minor = 0;
  return loaded && xtest.XTestQueryExtension(dpy, &event, &error, &major, &minor);
}

// A window that goes away between two requests is no reason to end the test run.
int ignoreXError(::Display*, XErrorEvent*) {
  // Xlib's default handler would end the process; Xlib ignores the value returned here.
  return 0;
}

}  // namespace

XClient::~XClient() {
  if (display_)
    x.XCloseDisplay(static_cast<::Display*>(display_));
}

bool XClient::connect(const std::string& display, std::string& why) {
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
  // The handler holds for the whole process, not just this connection. Since it swallows errors, a
  // failed request shows only in what the calls return.
  x.XSetErrorHandler(ignoreXError);
  return true;
}

unsigned long XClient::root() {
  return display_ ? DefaultRootWindow(static_cast<::Display*>(display_)) : 0;
}

// Looks only at direct children of the root, and the title must match exactly. Of several matches
// the lowest in the stacking order wins, as XQueryTree lists from bottom to top. Gives 0 when
// there is none.
unsigned long XClient::findWindow(const std::string& title) {
  if (!display_)
    return 0;
  auto* dpy = static_cast<::Display*>(display_);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!x.XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
    return 0;
  unsigned long found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (x.XFetchName(dpy, children[i], &name) && name) {
      if (title == name)
        found = children[i];
      x.XFree(name);
    }
  }
  if (children)
    x.XFree(children);
  return found;
}

WindowImage XClient::image(unsigned long window) {
  if (!display_)
    return {};
  auto* dpy = static_cast<::Display*>(display_);
  XWindowAttributes attributes{};
  // XGetImage fails on a window that is not viewable, so an unmapped or vanished one gives an
  // empty image before it is asked.
  if (!x.XGetWindowAttributes(dpy, window, &attributes) || attributes.map_state != IsViewable)
    return {};
  XImage* image = x.XGetImage(dpy, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image)
    return {};
  WindowImage shown{attributes.width, attributes.height, {}};
  shown.rgb.reserve(static_cast<std::size_t>(shown.width) * static_cast<std::size_t>(shown.height));
  for (int yy = 0; yy < shown.height; ++yy) {
    // Keeps the low 24 bits, the colour on a 24-bit screen. The image carries its own functions,
    // so none need looking up in libX11.
    for (int xx = 0; xx < shown.width; ++xx)
      shown.rgb.push_back(static_cast<std::uint32_t>(image->f.get_pixel(image, xx, yy) & 0xFFFFFF));
  }
  image->f.destroy_image(image);
  return shown;
}

// Brings an enlarged window back to the framebuffer's size, one sample for each block of scale x
// scale pixels. A smaller window, or the empty image of a failed image(), gives an empty vector.
std::vector<std::uint32_t> XClient::grab(unsigned long window) {
  const WindowImage shown = image(window);
  if (shown.width < Framebuffer::width || shown.height < Framebuffer::height)
    return {};
  // The largest whole factor that fits both ways: at 640 x 480, a window of 1920 x 960 gives
  // min(3, 2) = 2. The picture is taken to start at the window's top left corner.
  const int scale = std::min(shown.width / Framebuffer::width, shown.height / Framebuffer::height);
  std::vector<std::uint32_t> rgb(Framebuffer::width * Framebuffer::height);
  for (int yy = 0; yy < Framebuffer::height; ++yy) {
    for (int xx = 0; xx < Framebuffer::width; ++xx) {
      // Samples near the middle of the block: at scale 2, column 5 reads window column 5 * 2 + 1 =
      // 11.
      rgb[yy * Framebuffer::width + xx] =
          shown.rgb[static_cast<std::size_t>(yy * scale + scale / 2) * shown.width +
                    static_cast<std::size_t>(xx * scale + scale / 2)];
    }
  }
  return rgb;
}

// Sends made-up events straight to the window, whatever has the focus. They carry the mark of
// XSendEvent, by which a program can tell them from real input; typeKey goes through the server's
// input instead.
bool XClient::sendKey(unsigned long window, const std::string& keysym) {
  if (!display_)
    return false;
  auto* dpy = static_cast<::Display*>(display_);
  const KeySym symbol = x.XStringToKeysym(keysym.c_str());
  // 0 is no valid keycode, so it stands for an unknown name or a symbol that no key has. The
  // event's modifier state stays 0, so "A" arrives as its key without Shift.
  const KeyCode code = symbol == NoSymbol ? 0 : x.XKeysymToKeycode(dpy, symbol);
  if (code == 0)
    return false;
  bool sent = true;
  for (int type : {KeyPress, KeyRelease}) {
    XEvent event{};
    event.xkey.type = type;
    event.xkey.display = dpy;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(dpy);
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.x = event.xkey.y = event.xkey.x_root = event.xkey.y_root = 1;
    event.xkey.keycode = code;
    event.xkey.same_screen = True;
    const long mask = type == KeyPress ? KeyPressMask : KeyReleaseMask;
    // The call stands before `&& sent`, so the release goes out even when the press failed.
    sent = x.XSendEvent(dpy, window, True, mask, &event) != 0 && sent;
  }
  x.XFlush(dpy);
  return sent;
}

// XTest moves the pointer in root coordinates, so the window's are translated first: (10, 20) in a
// window at (100, 50) becomes (110, 70).
bool XClient::pointTo(unsigned long window, int px, int py) {
  auto* dpy = static_cast<::Display*>(display_);
  if (!dpy || !haveXTest(dpy))
    return false;
  int rx = 0, ry = 0;
  Window child = 0;
  if (!x.XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), px, py, &rx, &ry, &child))
    return false;
  // Screen -1 means the one the pointer is on, and the delay of 0 sends the motion at once.
  xtest.XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
  x.XFlush(dpy);
  return true;
}

// Press and release are separate calls, so a test can drag with pointTo between them. A pressed
// button stays down until its release or releaseAll.
bool XClient::button(int number, bool press) {
  auto* dpy = static_cast<::Display*>(display_);
  if (!dpy || !haveXTest(dpy))
    return false;
  xtest.XTestFakeButtonEvent(dpy, static_cast<unsigned>(number), press ? True : False, 0);
  x.XFlush(dpy);
  return true;
}

bool XClient::typeKey(const std::string& keysym, const std::vector<std::string>& held) {
  auto* dpy = static_cast<::Display*>(display_);
  if (!dpy || !haveXTest(dpy))
    return false;
  auto codeOf = [&](const std::string& name) -> unsigned {
    const KeySym symbol = x.XStringToKeysym(name.c_str());
    return symbol == NoSymbol ? 0 : x.XKeysymToKeycode(dpy, symbol);
  };
  std::vector<unsigned> modifiers;
  // All names are turned into keycodes before the first event, so an unknown one returns false
  // without leaving a modifier pressed.
  for (const std::string& name : held) {
    if (unsigned code = codeOf(name); code != 0)
      modifiers.push_back(code);
    else
      return false;
  }
  const unsigned key = codeOf(keysym);
  if (key == 0)
    return false;
  for (unsigned m : modifiers)
    xtest.XTestFakeKeyEvent(dpy, m, True, 0);
  xtest.XTestFakeKeyEvent(dpy, key, True, 0);
  xtest.XTestFakeKeyEvent(dpy, key, False, 0);
  // Releases in reverse, as fingers would: Control, Shift, key down, then key, Shift, Control up.
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
    xtest.XTestFakeKeyEvent(dpy, *m, False, 0);
  x.XFlush(dpy);
  return true;
}

// Input made through XTest stays pressed in the server until released, so this clears what an
// earlier step left held.
bool XClient::releaseAll() {
  auto* dpy = static_cast<::Display*>(display_);
  if (!dpy || !haveXTest(dpy))
    return false;
  char keys[32] = {};
  x.XQueryKeymap(dpy, keys);
  for (unsigned code = 8; code < 256; ++code) {
    // The map has one bit for each keycode: code 38 is bit 6 of byte 4. X keycodes start at 8.
    if ((keys[code / 8] >> (code % 8)) & 1)
      xtest.XTestFakeKeyEvent(dpy, code, False, 0);
  }
  // The key map does not cover buttons, so 1 to 5 are released whether they are down or not.
  for (unsigned number = 1; number <= 5; ++number)
    xtest.XTestFakeButtonEvent(dpy, number, False, 0);
  // Waits until the server has handled the releases, where a flush would only send them.
  x.XSync(dpy, False);
  return true;
}

// Removes the window behind its program's back; the program's connection stays open, unlike after
// killClient.
void XClient::destroy(unsigned long window) {
  if (!display_)
    return;
  x.XDestroyWindow(static_cast<::Display*>(display_), window);
  x.XSync(static_cast<::Display*>(display_), False);
}

// Makes the server close the connection of the client that owns the window, which that program
// sees as a lost display.
void XClient::killClient(unsigned long window) {
  if (!display_)
    return;
  x.XKillClient(static_cast<::Display*>(display_), window);
  x.XSync(static_cast<::Display*>(display_), False);
}

bool XClient::resize(unsigned long window, int width, int height) {
  if (!display_)
    return false;
  auto* dpy = static_cast<::Display*>(display_);
  // True means only that the request went out: an error for a bad window ends in ignoreXError.
  x.XResizeWindow(dpy, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  x.XSync(dpy, False);
  return true;
}

// Sends the message with which a window manager passes on a click on the close button, so the
// program can shut down by itself.
bool XClient::requestClose(unsigned long window) {
  if (!display_)
    return false;
  auto* dpy = static_cast<::Display*>(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = x.XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(x.XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask the server delivers the event to the client that created the window.
  const bool sent = x.XSendEvent(dpy, window, False, NoEventMask, &event) != 0;
  x.XFlush(dpy);
  return sent;
}

// Needs a connected client, and must come before the windows to be counted. The sync makes sure
// the server has the selection before this returns.
void XClient::watchCreations() {
  auto* dpy = static_cast<::Display*>(display_);
  x.XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  x.XSync(dpy, False);
}

// Gives the total since watchCreations, not since the last call. The sync brings in events still
// on their way, and XPending keeps XNextEvent from blocking on an empty queue. Other events, such
// as maps and destructions, are dropped.
int XClient::creations() {
  auto* dpy = static_cast<::Display*>(display_);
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
// Without the headers connect() always fails with this reason, and the other calls return what an
// unconnected client gives: 0, false or an empty result.
bool XClient::connect(const std::string&, std::string& why) {
  why = "the X11 headers were not there when the tests were built (apt-get install libx11-dev)";
  return false;
}
unsigned long XClient::root() {
  return 0;
}
unsigned long XClient::findWindow(const std::string&) {
  return 0;
}
WindowImage XClient::image(unsigned long) {
  return {};
}
std::vector<std::uint32_t> XClient::grab(unsigned long) {
  return {};
}
bool XClient::sendKey(unsigned long, const std::string&) {
  return false;
}
bool XClient::requestClose(unsigned long) {
  return false;
}
bool XClient::resize(unsigned long, int, int) {
  return false;
}
bool XClient::pointTo(unsigned long, int, int) {
  return false;
}
bool XClient::button(int, bool) {
  return false;
}
bool XClient::typeKey(const std::string&, const std::vector<std::string>&) {
  return false;
}
void XClient::destroy(unsigned long) {}
void XClient::killClient(unsigned long) {}
void XClient::watchCreations() {}
int XClient::creations() {
  return 0;
}

#endif

}  // namespace testsupport
