// Exploring a scene live: frames drawn through the run's own steps after every change, the handles
// over them, and the scene printed as a command line at the end.
#include "scenario/explore.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display/display.h"
#include "platform/keys/keyboard.h"
#include "platform/keys/stdin_keys.h"  // inputAsTerminalKeys
#include "platform/keys/terminal.h"    // the wake-up for Ctrl-C
#include "platform/numbers/decimal.h"
#include "platform/runtime/runtime.h"
#include "platform/screen/graphics.h"
#include "plot/plot.h"
#include "plot/plotter/plotter.h"
#include "scenario/scenario.h"

const Real exploreLimit = 1.0e12;

namespace {

// The handles: small squares in yellow, a colour the scene never uses (the line is green, the
// circle and report white, frame, axes and ticks grey); the one under the pointer framed in light
// red, another colour of its own.
constexpr std::int16_t handleColour = 14;
constexpr std::int16_t pointedColour = 12;
constexpr int handleSize = 3;    // pixels from the middle to the side
constexpr int pointedSize = 5;   // the frame of the one under the pointer
constexpr int grabDistance = 6;  // a press this near a handle takes it
// The direction handle stands this many pixels from the line's point, along the line.
constexpr Real directionReach = 40;

// World units in one pixel of the screen: the arrow keys' step.
Real pixelWorld() {
  return Real{1} / plotState.screenMap.scaleX;
}

Real length(Vec2 v) {
  return realSqrt(v.x * v.x + v.y * v.y);
}

bool withinLimit(Real x) {
  return realAbs(x) <= exploreLimit;
}

// A scene the run draws and a command line gives: every number within the limit, a direction that
// scales to length 1 (one of its parts at least 0.001 in size, as --line asks), a radius above 0.
bool drawable(const Scene& s) {
  for (Real x : {s.line.base.x, s.line.base.y, s.line.dir.x, s.line.dir.y, s.circle.centre.x,
                 s.circle.centre.y, s.circle.radius}) {
    if (!withinLimit(x))
      return false;
  }
  const bool direction = realAbs(s.line.dir.x) >= 0.001_r || realAbs(s.line.dir.y) >= 0.001_r;
  return direction && s.circle.radius > 0;
}

DevicePoint onScreen(Vec2 p) {
  DevicePoint screen{};
  DevicePoint plotter{};
  worldToDevice(p, screen, plotter);
  return screen;
}

Vec2 inWorld(int x, int y) {
  const AxisMap& m = plotState.screenMap;
  return Vec2{(static_cast<Real>(x) - m.offsetX) / m.scaleX,
              (m.offsetY - static_cast<Real>(y)) / m.scaleY};
}

void square(DevicePoint c, int size) {
  const auto x1 = static_cast<std::int16_t>(c.x - size);
  const auto x2 = static_cast<std::int16_t>(c.x + size);
  const auto y1 = static_cast<std::int16_t>(c.y - size);
  const auto y2 = static_cast<std::int16_t>(c.y + size);
  gfxLine(x1, y1, x2, y1);
  gfxLine(x2, y1, x2, y2);
  gfxLine(x2, y2, x1, y2);
  gfxLine(x1, y2, x1, y1);
}

void drawHandles(const Scene& scene, int selected, int pointed) {
  for (int h = 0; h < handleCount; ++h) {
    const DevicePoint c = onScreen(handlePoint(scene, static_cast<Handle>(h)));
    gfxSetColour(handleColour);
    square(c, handleSize);
    if (h == selected) {
      for (int dy = -handleSize + 1; dy < handleSize; ++dy)
        gfxLine(
            static_cast<std::int16_t>(c.x - handleSize + 1), static_cast<std::int16_t>(c.y + dy),
            static_cast<std::int16_t>(c.x + handleSize - 1), static_cast<std::int16_t>(c.y + dy));
    }
    if (h == pointed) {
      gfxSetColour(pointedColour);
      square(c, pointedSize);
    }
  }
}

// The handle nearest the screen point within grabbing distance (at least the pointer's own
// precision: a terminal's cell spans several pixels), -1 for none.
int handleAt(const Scene& scene, int x, int y, int precision) {
  const int reach = std::max(grabDistance, precision);
  int found = -1;
  int best = reach * reach + 1;
  for (int h = 0; h < handleCount; ++h) {
    const DevicePoint c = onScreen(handlePoint(scene, static_cast<Handle>(h)));
    const int d = (c.x - x) * (c.x - x) + (c.y - y) * (c.y - y);
    if (d < best) {
      best = d;
      found = h;
    }
  }
  return found;
}

// Ctrl-C ends the exploration as q does, with the scene printed: the signal only says so, and the
// wait that it interrupts looks at once.
volatile sig_atomic_t interrupted = 0;

void onInterrupt(int) {
  interrupted = 1;
  inputWakeUp();
}

class InterruptEndsExploring {
 public:
  InterruptEndsExploring() {
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A Ctrl-C that was ignored at the start (a background job, nohup) stays ignored.
    if (::sigaction(SIGINT, nullptr, &previous_) == 0 && previous_.sa_handler != SIG_IGN)
      caught_ = ::sigaction(SIGINT, &action, nullptr) == 0;
  }
  ~InterruptEndsExploring() {
    if (caught_)
      ::sigaction(SIGINT, &previous_, nullptr);
  }
  InterruptEndsExploring(const InterruptEndsExploring&) = delete;
  InterruptEndsExploring& operator=(const InterruptEndsExploring&) = delete;

 private:
  struct sigaction previous_ {};
  bool caught_ = false;
};

// What the loop does with one event.
struct Explorer {
  Scene start;
  Scene scene;
  int selected = 0;
  int pointed = -1;
  int dragged = -1;
  bool changed = false;  // the frame must be drawn again
  bool plot = false;     // p: the plotter copy of the scene as it stands
  bool done = false;

  void step(Real dx, Real dy) {
    changed |= moveHandle(scene, static_cast<Handle>(selected), dx, dy);
  }

  void key(const InputEvent& e) {
    Real unit = pixelWorld();
    if ((e.modifiers & modShift) != 0)
      unit = unit * 10;
    if ((e.modifiers & (modAlt | modCtrl)) != 0)
      unit = unit / 100;
    if (e.code == 0) {
      switch (e.scan) {
        case scanUp:
          step(0, unit);
          break;
        case scanDown:
          step(0, -unit);
          break;
        case scanLeft:
          step(-unit, 0);
          break;
        case scanRight:
          step(unit, 0);
          break;
        default:
          break;
      }
      return;
    }
    switch (e.code) {
      case keyTab:
        selected = (selected + ((e.modifiers & modShift) != 0 ? handleCount - 1 : 1)) % handleCount;
        changed = true;
        break;
      case '+':
        changed |= moveHandle(scene, Handle::radius, unit, 0);
        break;
      case '-':
        changed |= moveHandle(scene, Handle::radius, -unit, 0);
        break;
      case 'r':
      case 'R':
        changed |= !sameScene(scene, start);
        scene = start;
        break;
      case 'p':
      case 'P':
        plot = true;
        break;
      case 'q':
      case 'Q':
      case keyEsc:
      case 3:  // Ctrl-C where it arrives as a key (a window, a pipe)
        done = true;
        break;
      default:
        break;
    }
  }

  void pointer(const InputEvent& e) {
    const int under = dragged >= 0 ? dragged : handleAt(scene, e.x, e.y, e.precision);
    switch (e.kind) {
      case InputEvent::Kind::press:
        if (e.button == 1 && under >= 0) {
          dragged = under;
          changed |= selected != under;
          selected = under;
        }
        break;
      case InputEvent::Kind::release:
        dragged = -1;
        break;
      case InputEvent::Kind::motion:
        if (dragged >= 0 && e.button == 1)
          changed |= putHandle(scene, static_cast<Handle>(dragged), inWorld(e.x, e.y));
        break;
      default:
        break;
    }
    const int now = dragged >= 0 ? dragged : handleAt(scene, e.x, e.y, e.precision);
    changed |= now != pointed;
    pointed = now;
  }

  void take(const InputEvent& e) {
    switch (e.kind) {
      case InputEvent::Kind::key:
        key(e);
        break;
      case InputEvent::Kind::end:
        done = true;
        break;
      default:
        pointer(e);
        break;
    }
  }
};

// Writes the line to standard output as a whole; says on standard error when it cannot.
void printLine(const std::string& text) {
  std::fflush(stdout);
  const std::string line = text + "\n";
  if (int error = writeAll(STDOUT_FILENO, line.data(), line.size()); error != 0)
    warnUser(std::string("the scene's command line could not be written: ") + std::strerror(error));
}

}  // namespace

Vec2 handlePoint(const Scene& s, Handle handle) {
  switch (handle) {
    case Handle::linePoint:
      return s.line.base;
    case Handle::lineDirection: {
      const Real reach = directionReach * pixelWorld() / length(s.line.dir);
      return Vec2{s.line.base.x + s.line.dir.x * reach, s.line.base.y + s.line.dir.y * reach};
    }
    case Handle::centre:
      return s.circle.centre;
    case Handle::radius:
      return Vec2{s.circle.centre.x + s.circle.radius, s.circle.centre.y};
  }
  return s.line.base;
}

bool putHandle(Scene& scene, Handle handle, Vec2 p) {
  Scene next = scene;
  switch (handle) {
    case Handle::linePoint:
      next.line.base = p;
      break;
    case Handle::lineDirection: {
      // Towards the handle, of length 1 whatever the scale: the handle's own distance from the
      // point is only where it is drawn.
      const Vec2 d{p.x - scene.line.base.x, p.y - scene.line.base.y};
      const Real n = length(d);
      if (!(n > 0))
        return false;
      next.line.dir = Vec2{d.x / n, d.y / n};
      break;
    }
    case Handle::centre:
      next.circle.centre = p;
      break;
    case Handle::radius:
      next.circle.radius = length(Vec2{p.x - scene.circle.centre.x, p.y - scene.circle.centre.y});
      break;
  }
  if (!withinLimit(p.x) || !withinLimit(p.y) || !drawable(next) || sameScene(next, scene))
    return false;
  scene = next;
  return true;
}

bool moveHandle(Scene& scene, Handle handle, Real dx, Real dy) {
  if (handle == Handle::radius) {
    Scene next = scene;
    next.circle.radius = scene.circle.radius + dx + dy;
    if (!drawable(next) || sameScene(next, scene))
      return false;
    scene = next;
    return true;
  }
  if (handle == Handle::linePoint || handle == Handle::centre) {
    Scene next = scene;
    Vec2& p = handle == Handle::linePoint ? next.line.base : next.circle.centre;
    p = Vec2{p.x + dx, p.y + dy};
    if (!drawable(next) || sameScene(next, scene))
      return false;
    scene = next;
    return true;
  }
  const Vec2 at = handlePoint(scene, handle);
  return putHandle(scene, handle, Vec2{at.x + dx, at.y + dy});
}

void drawFrame(const Scene& scene, bool plotterCopy, bool handles, int selected, int pointed) {
  const bool plotting = plotState.plotOutputOn;
  plotState.plotOutputOn = plotterCopy;
  plotterStart();
  // The screen as the graphics start leaves it: cleared, the largest colour set.
  gfxSetColour(gfxMaxColour());
  gfxClear();
  setupWorld();
  // The scene as the run sets it, with its results back at their start.
  setupScenario(scene);
  hitCount = 0;
  param1 = 0;
  param2 = 0;
  hit1 = Vec2{};
  hit2 = Vec2{};
  showScene();
  plotterEnd();
  drawEndMarker();
  plotState.plotOutputOn = plotting;
  if (handles)
    drawHandles(scene, selected, pointed);
}

Scene explore(const Scene& start, bool plotterCopy) {
  Explorer ex;
  ex.start = start;
  ex.scene = start;
  {
    InterruptEndsExploring interrupt;
    const Display* display = gfxDisplay();
    const bool pointerInTerminal =
        display != nullptr && std::strcmp(display->name(), "terminal") == 0;
    if (pointerInTerminal)
      inputPointerOn();
    // Keys from a pipe as a terminal sends them: the arrows are escape sequences there too.
    inputAsTerminalKeys(true);
    drawFrame(ex.scene, false, true, ex.selected, ex.pointed);
    // Keys typed while the plot was drawn are kept, unlike at a plain run's key wait: they are the
    // first steps, and a list of keys on standard input is a whole exploration.
    gfxPresent();
    while (!ex.done) {
      // Everything that has come is taken before the next frame: a burst of pointer motion gives
      // one frame, at the last position.
      InputEvent e;
      while (!ex.done && inputTake(e)) {
        ex.take(e);
        if (ex.plot) {
          // The copy of the scene as it stands at the p, not after what follows it.
          ex.plot = false;
          if (plotterCopy) {
            drawFrame(ex.scene, true, true, ex.selected, ex.pointed);
            ex.changed = true;  // shown with the next frame
          }
        }
      }
      if (interrupted)
        ex.done = true;
      if (ex.done)
        break;
      if (ex.changed) {
        drawFrame(ex.scene, false, true, ex.selected, ex.pointed);
        gfxPresent();
      }
      ex.changed = false;
      keyAwait();
    }
    if (pointerInTerminal)
      inputPointerOff();
    inputAsTerminalKeys(false);
  }
  // The screenshot is the last frame as a plain run of its numbers draws it.
  drawFrame(ex.scene, false, false, -1, -1);
  gfxClose();
  // With --json standard output holds one JSON object alone, and the command line is one of its
  // members; any other run prints it as a line of its own.
  if (!commandLine().json)
    printLine(sceneCommandLine(ex.scene));
  return ex.scene;
}

namespace {

// The shortest decimal that reads back as x, without its exponent where the plain digits stay
// short (10 rather than 1e+01): the same digits with the point moved, so the value is the same.
std::string plainDecimal(Real x) {
  const std::string text = decimalFromReal(x);
  const std::size_t e = text.find('e');
  if (e == std::string::npos)
    return text;
  const int exponent = std::atoi(text.c_str() + e + 1);
  if (exponent < -6 || exponent > 20)
    return text;
  const bool negative = text[0] == '-';
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.')
      digits += c;
  }
  // The digits stand for d.ddd x 10^exponent: the point goes after exponent + 1 of them.
  const int point = exponent + 1;
  std::string plain;
  if (point <= 0)
    plain = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  else if (static_cast<std::size_t>(point) >= digits.size())
    plain = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  else
    plain = digits.substr(0, static_cast<std::size_t>(point)) + "." +
            digits.substr(static_cast<std::size_t>(point));
  return (negative ? "-" : "") + plain;
}

}  // namespace

std::string sceneCommandLine(const Scene& s) {
  auto list = [](std::initializer_list<Real> values) {
    std::string out;
    for (Real v : values)
      out += (out.empty() ? "" : ",") + plainDecimal(v);
    return out;
  };
  const Scene builtIn = builtInScene();
  std::string text = "schnitt --line " +
                     list({s.line.base.x, s.line.base.y, s.line.dir.x, s.line.dir.y}) +
                     " --circle " + list({s.circle.centre.x, s.circle.centre.y, s.circle.radius});
  if (s.cmPerUnit != builtIn.cmPerUnit)
    text += " --scale " + list({s.cmPerUnit});
  if (s.world.xmin != builtIn.world.xmin || s.world.ymin != builtIn.world.ymin)
    text += " --corner " + list({s.world.xmin, s.world.ymin});
  return text;
}

bool sameScene(const Scene& a, const Scene& b) {
  return a.line.base.x == b.line.base.x && a.line.base.y == b.line.base.y &&
         a.line.dir.x == b.line.dir.x && a.line.dir.y == b.line.dir.y &&
         a.circle.centre.x == b.circle.centre.x && a.circle.centre.y == b.circle.centre.y &&
         a.circle.radius == b.circle.radius && a.cmPerUnit == b.cmPerUnit &&
         a.world.xmin == b.world.xmin && a.world.ymin == b.world.ymin;
}
