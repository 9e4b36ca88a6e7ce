// The window display: an SDL2 window showing the framebuffer scaled by a whole factor.
#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display/display.h"
#include "platform/keys/keyboard.h"
#include "platform/keys/terminal.h"  // the run's wake-up
#include "platform/runtime/library.h"
#include "platform/runtime/runtime.h"

// Xlib's types, for watching the window's own X connection. Xlib names its connection `Display`,
// as this program names its displays: it is renamed while its header is read.
#if __has_include(<X11/Xlib.h>)
#define Display XDisplay
#include <SDL_syswm.h>
#undef Display
#if defined(SDL_VIDEO_DRIVER_X11)
#define SCHNITT_WATCH_X11 1
#define SCHNITT_SDL_X11_FUNCTIONS(X) X(SDL_GetWindowWMInfo)
#endif
#endif
#ifndef SCHNITT_SDL_X11_FUNCTIONS
#define SCHNITT_SDL_X11_FUNCTIONS(X)
#endif

namespace {

// SDL2 is opened when the window display is first tried, not when the program starts: the library
// pulls in some fifty more (X11, Wayland, sound, D-Bus), which would cost an offscreen run several
// times its own start-up time and memory.
#define SCHNITT_SDL_FUNCTIONS(X) \
  X(SDL_CreateRenderer)          \
  X(SDL_CreateTexture)           \
  X(SDL_CreateWindow)            \
  X(SDL_DestroyRenderer)         \
  X(SDL_DestroyTexture)          \
  X(SDL_DestroyWindow)           \
  X(SDL_EventState)              \
  X(SDL_GetCurrentVideoDriver)   \
  X(SDL_GetDesktopDisplayMode)   \
  X(SDL_GetDisplayUsableBounds)  \
  X(SDL_GetError)                \
  X(SDL_GetRendererOutputSize)   \
  X(SDL_HasEvents)               \
  X(SDL_InitSubSystem)           \
  X(SDL_LockTexture)             \
  X(SDL_PollEvent)               \
  X(SDL_Quit)                    \
  X(SDL_QuitSubSystem)           \
  X(SDL_RenderClear)             \
  X(SDL_RenderCopy)              \
  X(SDL_RenderPresent)           \
  X(SDL_RenderSetIntegerScale)   \
  X(SDL_RenderSetLogicalSize)    \
  X(SDL_SetHint)                 \
  X(SDL_SetRenderDrawColor)      \
  X(SDL_SetWindowTitle)          \
  X(SDL_StartTextInput)          \
  X(SDL_UnlockTexture)           \
  X(SDL_WaitEventTimeout)        \
  X(SDL_strcasecmp)              \
  SCHNITT_SDL_X11_FUNCTIONS(X)

SCHNITT_LIBRARY_TABLE(SdlLibrary, SCHNITT_SDL_FUNCTIONS);

SdlLibrary sdl;
std::string whySdlCannotLoad;  // the loader's reason, which names the library

bool loadSdl() {
  static const bool loaded = openLibrary("libSDL2-2.0.so.0", sdl, whySdlCannotLoad);
  return loaded;
}

constexpr const char* windowTitle = "Schnitt Kreis/Gerade";
constexpr std::uint8_t windowClosedKey = keyEsc;  // closing the window is taken as the Esc key

// PC scan code of a key that has no character, 0 for keys that give nothing.
std::uint8_t scanCodeOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_UP:
      return scanUp;
    case SDLK_DOWN:
      return scanDown;
    case SDLK_LEFT:
      return scanLeft;
    case SDLK_RIGHT:
      return scanRight;
    case SDLK_HOME:
      return scanHome;
    case SDLK_END:
      return scanEnd;
    case SDLK_PAGEUP:
      return scanPageUp;
    case SDLK_PAGEDOWN:
      return scanPageDown;
    case SDLK_INSERT:
      return scanInsert;
    case SDLK_DELETE:
      return scanDelete;
    case SDLK_F11:
      return scanF11;
    case SDLK_F12:
      return scanF12;
    default:
      if (key >= SDLK_F1 && key <= SDLK_F10)
        return static_cast<std::uint8_t>(scanF1 + (key - SDLK_F1));
      return 0;
  }
}

// The code of a key that gives a control character instead of text.
int controlCodeOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return keyEnter;
    case SDLK_ESCAPE:
      return keyEsc;
    case SDLK_BACKSPACE:
      return keyBackspace;
    case SDLK_TAB:
      return keyTab;
    default:
      return -1;
  }
}

#ifdef SCHNITT_WATCH_X11
// The few Xlib calls that watch the window's X connection. SDL has loaded libX11 already; opening
// it here only finds it, and keeps it loaded for the handlers below after SDL has quit.
#define SCHNITT_X11_FUNCTIONS(X) \
  X(XConnectionNumber)           \
  X(XEventsQueued)               \
  X(XFlush)                      \
  X(XSetErrorHandler)            \
  X(XSetIOErrorHandler)

using XConnectionExitHandler = void (*)(XDisplay*, void*);

struct X11Library {
  SCHNITT_X11_FUNCTIONS(SCHNITT_LIBRARY_POINTER)
  // From libX11 1.7 on: a broken connection ends in this handler instead of in exit(), and the
  // program goes on. Without it, Xlib ends the run itself (status 1, after the stop hooks).
  void (*XSetIOErrorExitHandler)(XDisplay*, XConnectionExitHandler, void*) = nullptr;
  bool resolve(void* library) {
    bool complete = true;
    SCHNITT_X11_FUNCTIONS(SCHNITT_LIBRARY_RESOLVE)
    resolveFunction(library, "XSetIOErrorExitHandler", XSetIOErrorExitHandler);
    return complete;
  }
};

X11Library x11;

// What the window's X connection has said about it. Xlib reports through plain functions, so this
// lives beside them rather than in the window.
struct X11Watch {
  XDisplay* connection = nullptr;  // null when no window is watched
  Window window = 0;
  bool windowGone = false;  // destroyed by another client
  bool lost = false;        // the connection broke: the server ended, or it threw this client out
};

X11Watch xWatch;
// The handlers that stood before this file's: other errors, and connections not watched, go there.
XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousConnectionHandler = nullptr;

int onXError(XDisplay* connection, XErrorEvent* error) {
  // A request about the window that reached the server after another client had destroyed it.
  // Xlib's own handler would print the refused request and end the run.
  if (xWatch.connection != nullptr && error->resourceid == xWatch.window) {
    xWatch.windowGone = true;
    return 0;
  }
  // SDL's handler hands on to the one it found, which may be this one from an earlier window.
  static bool handingOn = false;
  if (handingOn || previousErrorHandler == nullptr)
    return 0;
  handingOn = true;
  int result = previousErrorHandler(connection, error);
  handingOn = false;
  return result;
}

int onXConnectionLost(XDisplay* connection) {
  if (xWatch.connection == nullptr)
    return previousConnectionHandler ? previousConnectionHandler(connection) : 0;
  if (!xWatch.lost) {
    xWatch.lost = true;
    warnUser(std::string("the connection to the display ") + DisplayString(connection) +
             " was lost; the window counts as closed");
  }
  return 0;
}

void onXConnectionLostExit(XDisplay*, void*) {}  // the run goes on to its own end

// Watches the window's X connection from now on; false when the window is not on X11.
bool watchX11(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl.SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return false;
  static const bool loaded = openLibrary("libX11.so.6", x11);
  if (!loaded)
    return false;
  if (XErrorHandler previous = x11.XSetErrorHandler(onXError); previous != onXError)
    previousErrorHandler = previous;
  if (XIOErrorHandler previous = x11.XSetIOErrorHandler(onXConnectionLost);
      previous != onXConnectionLost)
    previousConnectionHandler = previous;
  xWatch = X11Watch{};
  xWatch.connection = info.info.x11.display;
  xWatch.window = info.info.x11.window;
  if (x11.XSetIOErrorExitHandler != nullptr)
    x11.XSetIOErrorExitHandler(xWatch.connection, onXConnectionLostExit, nullptr);
  // The window's DestroyNotify, which SDL itself does not act on.
  sdl.SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  return true;
}

// Sends what SDL has asked of the server and not sent yet, so that nothing the wait needs waits on
// the wait. Once after SDL's work rather than before each look: a flush reads the connection too.
void flushX11() {
  if (!xWatch.lost)
    x11.XFlush(xWatch.connection);
}

// True when an event of the window's may be waiting; waits at most waitMs for one (for ever when
// negative).
bool waitForX11(int waitMs) {
  if (xWatch.lost || x11.XEventsQueued(xWatch.connection, QueuedAlready) > 0)
    return true;
  // The run's wake-up too: a signal that asks the wait to end (Ctrl-C while exploring).
  pollfd fds[2] = {{x11.XConnectionNumber(xWatch.connection), POLLIN, 0},
                   {inputWakeFd(), POLLIN, 0}};
  const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, waitMs);
  if (fds[1].fd >= 0 && (fds[1].revents & POLLIN) != 0)
    inputClearWakeUp();
  return ready != 0;  // -1: a signal came; looking costs nothing
}

bool isWindowDestroyed(const SDL_Event& event) {
  const SDL_SysWMmsg* message = event.syswm.msg;
  return message != nullptr && message->subsystem == SDL_SYSWM_X11 &&
         message->msg.x11.event.type == DestroyNotify &&
         message->msg.x11.event.xdestroywindow.window == xWatch.window;
}
#else
// Without Xlib's header nothing is watched: the window waits in SDL's event wait.
struct X11Watch {
  void* connection = nullptr;
  bool windowGone = false;
  bool lost = false;
};

X11Watch xWatch;

bool watchX11(SDL_Window*) {
  return false;
}
void flushX11() {}
bool waitForX11(int) {
  return true;
}
bool isWindowDestroyed(const SDL_Event&) {
  return false;
}
#endif

class WindowDisplay;
WindowDisplay* liveWindow = nullptr;  // the one window, for the stop hook

class WindowDisplay final : public Display {
 public:
  WindowDisplay(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture, bool watched)
      : window_(window), renderer_(renderer), texture_(texture), watched_(watched) {
    liveWindow = this;
  }

  ~WindowDisplay() override { shutDown(); }

  // Closes the window and SDL; called by the destructor and on every end of the run. Forgets the
  // window first: an end of the run from inside SDL's own closing (an X error makes Xlib exit)
  // comes back here through the stop hook and must find nothing left to close. A window that is
  // gone, or whose connection is, is only forgotten: SDL would wait on the server for its end.
  void shutDown() {
    if (window_ == nullptr)
      return;
    SDL_Window* window = window_;
    window_ = nullptr;
    if (liveWindow == this)
      liveWindow = nullptr;
    if (gone())
      return;
    KeepRealControl keep;
    sdl.SDL_DestroyTexture(texture_);
    sdl.SDL_DestroyRenderer(renderer_);
    sdl.SDL_DestroyWindow(window);
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    sdl.SDL_Quit();
    if (watched_)
      xWatch.connection = nullptr;
  }

  Traits traits() const override { return {.pointer = true, .hover = true, .title = true}; }

  // The status after the program's name in the title: what the window manager shows of it.
  void status(std::string_view text) override {
    if (closed_ || window_ == nullptr || gone() || text == status_)
      return;
    status_ = text;
    const std::string title =
        status_.empty() ? std::string(windowTitle) : std::string(windowTitle) + " - " + status_;
    KeepRealControl keep;
    sdl.SDL_SetWindowTitle(window_, title.c_str());
    if (watched_)
      flushX11();
  }

  // Only the band of rows that changed since the last present is converted and copied into the
  // window; the software renderer draws into the window's own surface, which keeps the rest. The
  // whole picture after the window was exposed or changed its size, and at first.
  void present(const Framebuffer& frame) override {
    if (closed_ || window_ == nullptr || gone())
      return;
    KeepRealControl keep;
    int outputWidth = 0;
    int outputHeight = 0;
    sdl.SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    if (outputWidth != outputWidth_ || outputHeight != outputHeight_) {
      outputWidth_ = outputWidth;
      outputHeight_ = outputHeight;
      whole_ = true;
    }
    int top = 0;
    int bottom = Framebuffer::height;  // the band [top, bottom) to present
    if (!whole_) {
      while (top < bottom && sameRow(frame, top))
        ++top;
      while (bottom > top && sameRow(frame, bottom - 1))
        --bottom;
      if (top == bottom)
        return;  // nothing changed, and the window shows it all
    }
    void* pixels = nullptr;
    int pitch = 0;
    const SDL_Rect band{0, top, Framebuffer::width, bottom - top};
    if (sdl.SDL_LockTexture(texture_, &band, &pixels, &pitch) == 0) {
      for (int y = top; y < bottom; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                     (y - top) * pitch);
        const std::uint8_t* pairs = frame.row(y);
        for (int i = 0; i < Framebuffer::rowBytes; ++i)
          std::memcpy(row + 2 * i, pairRgb[pairs[i]].data(), sizeof pairRgb[0]);
      }
      sdl.SDL_UnlockTexture(texture_);
    }
    if (whole_) {
      sdl.SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      sdl.SDL_RenderClear(renderer_);
      sdl.SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    } else {
      sdl.SDL_RenderCopy(renderer_, texture_, &band, &band);
    }
    sdl.SDL_RenderPresent(renderer_);
    for (int y = top; y < bottom; ++y)
      std::memcpy(shown_.row(y), frame.row(y), Framebuffer::rowBytes);
    whole_ = false;
    if (watched_)
      flushX11();
  }

  void pollKeys(std::deque<InputEvent>& events, const Framebuffer& frame, int waitMs) override {
    if (closed_) {
      events.push_back(closedEvent());  // every later wait ends at once
      return;
    }
    if (gone()) {
      close(events);
      return;
    }
    KeepRealControl keep;
    SDL_Event event;
    bool got = false;
    if (watched_) {
      // Waits on the X connection itself, not in SDL's event wait: SDL ends that wait by sending
      // an event to the window over a second connection, which can reach the server after the
      // window is closed, and Xlib then ends the run for the refused request. SDL is asked only
      // when the server has sent something, so a long wait costs nothing. (An input method that
      // answers a key over D-Bus is heard with the key's release, which the server sends too.)
      bool look =
          waitMs == 0 || sdl.SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || waitForX11(waitMs);
      if (!look)
        return;
      got = !gone() && sdl.SDL_PollEvent(&event) != 0;
    } else if (waitMs == 0) {
      got = sdl.SDL_PollEvent(&event) != 0;
    } else {
      got = sdl.SDL_WaitEventTimeout(&event, waitMs) != 0;
    }
    bool exposed = false;
    while (got && !closed_) {  // a closed window has quit SDL: nothing more to take
      handle(event, events, exposed);
      got = !closed_ && !gone() && sdl.SDL_PollEvent(&event) != 0;
    }
    if (gone())
      close(events);
    if (closed_)
      return;
    if (exposed) {
      whole_ = true;
      present(frame);
    } else if (watched_)
      flushX11();
  }

 private:
  // The window destroyed by another client, or its connection to the display lost: either counts
  // as closing it, and nothing more is asked of SDL.
  bool gone() const { return watched_ && (xWatch.windowGone || xWatch.lost); }

  static InputEvent closedEvent() {
    InputEvent e;
    e.kind = InputEvent::Kind::end;
    e.code = windowClosedKey;
    return e;
  }

  static InputEvent keyEvent(std::uint8_t code, std::uint8_t scan = 0, unsigned modifiers = 0) {
    InputEvent e;
    e.code = code;
    e.scan = scan;
    e.modifiers = modifiers;
    return e;
  }

  static unsigned modifiersOf(std::uint16_t mod) {
    return (mod & KMOD_SHIFT ? modShift : 0) | (mod & KMOD_ALT ? modAlt : 0) |
           (mod & KMOD_CTRL ? modCtrl : 0);
  }

  // The renderer's logical size turns the window's pixels into the screen's; a pointer outside
  // the picture (on the border of a window of another shape) is held at its edge.
  static InputEvent pointerEvent(InputEvent::Kind kind, int x, int y, int button) {
    InputEvent e;
    e.kind = kind;
    e.x = std::clamp(x, 0, Framebuffer::width - 1);
    e.y = std::clamp(y, 0, Framebuffer::height - 1);
    e.button = button;
    return e;
  }

  static int buttonOf(std::uint8_t sdlButton) {
    switch (sdlButton) {
      case SDL_BUTTON_LEFT:
        return 1;
      case SDL_BUTTON_MIDDLE:
        return 2;
      case SDL_BUTTON_RIGHT:
        return 3;
      default:
        return 0;
    }
  }

  void handle(const SDL_Event& event, std::deque<InputEvent>& events, bool& exposed) {
    switch (event.type) {
      case SDL_QUIT:
        close(events);
        break;
      case SDL_SYSWMEVENT:
        if (watched_ && isWindowDestroyed(event))
          xWatch.windowGone = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
          close(events);
        else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          exposed = true;
        break;
      case SDL_TEXTINPUT:
        // One character of the PC's 8-bit set per byte; the texts of the system are ASCII.
        for (const char* p = event.text.text; *p != '\0'; ++p)
          events.push_back(keyEvent(static_cast<std::uint8_t>(*p)));
        break;
      case SDL_KEYDOWN: {
        SDL_Keycode key = event.key.keysym.sym;
        const unsigned modifiers = modifiersOf(event.key.keysym.mod);
        if (int code = controlCodeOf(key); code >= 0) {
          events.push_back(keyEvent(static_cast<std::uint8_t>(code), 0, modifiers & modShift));
        } else if (std::uint8_t scan = scanCodeOf(key); scan != 0) {
          events.push_back(keyEvent(0, scan, modifiers));
        } else if ((modifiers & modCtrl) != 0 && key >= SDLK_a && key <= SDLK_z) {
          // Ctrl with a letter gives no text: its control character, as a terminal sends it
          // (Ctrl-C is 3).
          events.push_back(keyEvent(static_cast<std::uint8_t>(key - SDLK_a + 1), 0, modCtrl));
        }
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (int button = buttonOf(event.button.button); button != 0)
          events.push_back(pointerEvent(event.type == SDL_MOUSEBUTTONDOWN
                                            ? InputEvent::Kind::press
                                            : InputEvent::Kind::release,
                                        event.button.x, event.button.y, button));
        break;
      case SDL_MOUSEMOTION: {
        const std::uint32_t held = event.motion.state;
        const int button = held & SDL_BUTTON_LMASK   ? 1
                           : held & SDL_BUTTON_MMASK ? 2
                           : held & SDL_BUTTON_RMASK ? 3
                                                     : 0;
        events.push_back(
            pointerEvent(InputEvent::Kind::motion, event.motion.x, event.motion.y, button));
        break;
      }
      default:
        break;
    }
  }

  void close(std::deque<InputEvent>& events) {
    if (closed_)
      return;
    closed_ = true;
    events.push_back(closedEvent());
    // The window goes at once, as the user asked; the run ends after its final key.
    shutDown();
  }

  // The framebuffer's rows as it stores them, compared as bytes.
  bool sameRow(const Framebuffer& frame, int y) const {
    return std::memcmp(frame.row(y), shown_.row(y), Framebuffer::rowBytes) == 0;
  }

  // The palette as the texture takes it, for the two pixels of each byte of the frame.
  static constexpr std::array<std::array<std::uint32_t, 2>, 256> pairRgb = [] {
    std::array<std::array<std::uint32_t, 2>, 256> rgb{};
    for (std::size_t i = 0; i < rgb.size(); ++i)
      rgb[i] = {0xFF000000u | paletteRgb[i >> 4], 0xFF000000u | paletteRgb[i & 0x0F]};
    return rgb;
  }();

  SDL_Window* window_;
  std::string status_;   // as the title shows it
  Framebuffer shown_;    // what the window shows, as the last present left it
  bool whole_ = true;    // the next present draws the whole picture
  int outputWidth_ = 0;  // the window's size in pixels at the last present
  int outputHeight_ = 0;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_;
  bool watched_;  // the window's X connection is watched: its end is seen, and waited on
  bool closed_ = false;
};

void closeLiveWindow() {
  if (liveWindow != nullptr)
    liveWindow->shutDown();
}

// SDL falls back on video drivers that show nothing to anyone when there is no desktop; a window
// there would leave the user without a picture and without a key to end the wait.
bool showsAWindow(const char* videoDriver) {
  if (videoDriver == nullptr)
    return false;
  for (const char* hidden : {"offscreen", "dummy", "evdev"}) {
    if (sdl.SDL_strcasecmp(videoDriver, hidden) == 0)
      return false;
  }
  return true;
}

// The largest whole factor by which 640 x 480 fits the desktop's usable area, at least 1.
int scaleToFit() {
  SDL_Rect usable{};
  int w = 0;
  int h = 0;
  if (sdl.SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    w = usable.w;
    h = usable.h;
  } else {
    SDL_DisplayMode mode{};
    if (sdl.SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      w = mode.w;
      h = mode.h;
    }
  }
  int scale = 1;
  while (Framebuffer::width * (scale + 1) <= w && Framebuffer::height * (scale + 1) <= h)
    ++scale;
  return scale;
}

}  // namespace

std::unique_ptr<Display> createWindowDisplay(CannotOpen& reason) {
  if (!loadSdl()) {
    reason.why = whySdlCannotLoad;
    return nullptr;
  }
  KeepRealControl keep;  // SDL and its drivers may load a control word of their own
  sdl.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // The window's own framebuffer, not one through GL: SDL would otherwise make the window again
  // with GL on (a second window, the first one gone under whoever held its id) and a GL driver
  // would run with the floating-point unit as this program armed it.
  sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The run ends by the program's own key wait, not by a signal that SDL takes for itself.
  sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A click that gives the window the focus is a click all the same: exploring, it takes the
  // handle under the pointer.
  sdl.SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Without a Wayland session to reach, asking for one only prints an error on every run; the
  // user's own SDL_VIDEODRIVER still goes first.
  if (std::getenv("WAYLAND_DISPLAY") == nullptr && std::getenv("XDG_RUNTIME_DIR") == nullptr)
    sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,KMSDRM");
  if (sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    reason.why = std::string("SDL: ") + sdl.SDL_GetError();
    return nullptr;
  }
  if (const char* driver = sdl.SDL_GetCurrentVideoDriver(); !showsAWindow(driver)) {
    reason.why = std::string("SDL finds no desktop to show a window on (its video driver: ") +
                 (driver ? driver : "none") + ")";
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    sdl.SDL_Quit();
    return nullptr;
  }
  int scale = scaleToFit();
  SDL_Window* window = sdl.SDL_CreateWindow(windowTitle, SDL_WINDOWPOS_CENTERED,
                                            SDL_WINDOWPOS_CENTERED, Framebuffer::width * scale,
                                            Framebuffer::height * scale, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  if (window != nullptr) {
    // The software renderer: a 640 x 480 picture needs no GL, and no GL driver then touches the
    // floating-point unit's traps.
    renderer = sdl.SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer != nullptr) {
    sdl.SDL_RenderSetLogicalSize(renderer, Framebuffer::width, Framebuffer::height);
    sdl.SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
    texture = sdl.SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    Framebuffer::width, Framebuffer::height);
  }
  if (texture == nullptr) {
    reason.why = std::string("SDL: ") + sdl.SDL_GetError();
    if (renderer != nullptr)
      sdl.SDL_DestroyRenderer(renderer);
    if (window != nullptr)
      sdl.SDL_DestroyWindow(window);
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    sdl.SDL_Quit();
    return nullptr;
  }
  const bool watched = watchX11(window);
  sdl.SDL_StartTextInput();
  runtimeOnStop(closeLiveWindow);
  return std::make_unique<WindowDisplay>(window, renderer, texture, watched);
}
