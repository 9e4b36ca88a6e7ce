// Times whole runs of programs against a baseline, round after round, for bench/run-vs-empty.sh.
//
//   run_timer offscreen ROUNDS WARMUP PROGRAM...   wall time from start to exit
//   run_timer window ROUNDS WARMUP PROGRAM...      time from start to the first frame in a window
//                                                  on the X display named by DISPLAY
//
// PROGRAM is LABEL:PATH[:NAME=VALUE...], the assignments added to the program's environment; the
// first program is the baseline. Each round starts every program once, in an order that moves on
// by one each round, so that no program always runs first; WARMUP rounds come first and are not
// counted. A program's figure is the median of its rounds; its ratio is the median of the ratios to
// the baseline taken within each round, so that a slow stretch of the machine that slows both of a
// round's starts cancels out.
//
// In a window the first frame is the moment the pixel at (189, 300), scaled as the window is,
// shows colour 2 (green, 0x00AA00): the scene's line lies there. The timer learns of the window and
// of each drawing into it from the X server's events (the window's creation and mapping on the
// root, the DAMAGE extension's reports of drawn areas) and reads that one pixel only after a
// drawing, so it never asks the server for anything while nothing happens.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef SCHNITT_TIMER_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>               // XGetPixel, XDestroyImage
#include <X11/extensions/Xdamage.h>  // reports of areas drawn into a window
#endif

extern char** environ;

namespace {

struct Program {
  std::string label;
  std::string path;
  std::vector<std::string> environment;  // NAME=VALUE, the timer's own environment and the extras
  std::vector<double> ms;                // one figure per counted round
  std::vector<double> ratios;            // to the baseline, one per counted round
};

double nowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool parse(const char* description, Program& program) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* c = description;; ++c) {
    if (*c == ':' || *c == '\0') {
      parts.push_back(part);
      part.clear();
      if (*c == '\0')
        break;
    } else {
      part += *c;
    }
  }
  if (parts.size() < 2 || parts[0].empty() || parts[1].empty())
    return false;
  program.label = parts[0];
  program.path = parts[1];
  for (char** e = environ; *e != nullptr; ++e)
    program.environment.emplace_back(*e);
  for (std::size_t i = 2; i < parts.size(); ++i) {
    if (parts[i].find('=') == std::string::npos)
      return false;
    program.environment.push_back(parts[i]);
  }
  return true;
}

// Starts the program with standard input, output and error on /dev/null. vfork: the parent is
// held only until the exec, and nothing of this process is copied.
pid_t spawn(Program& program) {
  std::vector<char*> env;
  for (std::string& e : program.environment)
    env.push_back(e.data());
  env.push_back(nullptr);
  char* argv[] = {program.path.data(), nullptr};
  pid_t pid = ::vfork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(argv[0], argv, env.data());
    ::_exit(127);
  }
  return pid;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

void report(const std::vector<Program>& programs, const char* what) {
  std::printf("| program | %s, ms: median (min .. max) | ratio to %s: median (quartiles) |\n", what,
              programs[0].label.c_str());
  std::printf("| --- | --- | --- |\n");
  for (const Program& p : programs) {
    std::printf("| %s | %.2f (%.2f .. %.2f) | ", p.label.c_str(), median(p.ms),
                *std::min_element(p.ms.begin(), p.ms.end()),
                *std::max_element(p.ms.begin(), p.ms.end()));
    if (&p == &programs[0])
      std::printf("1 |\n");
    else
      std::printf("%.2f (%.2f .. %.2f) |\n", median(p.ratios), quantile(p.ratios, 0.25),
                  quantile(p.ratios, 0.75));
  }
}

// Runs the rounds; `measure` starts one program and gives its figure in ms, or a negative number
// when the start failed.
template <typename Measure>
bool runRounds(std::vector<Program>& programs, int rounds, int warmup, Measure measure) {
  const std::size_t n = programs.size();
  std::vector<double> round(n);
  for (int r = -warmup; r < rounds; ++r) {
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t k = (static_cast<std::size_t>(r + warmup) + i) % n;
      round[k] = measure(programs[k]);
      if (round[k] < 0)
        return false;
    }
    if (r < 0)
      continue;
    for (std::size_t k = 0; k < n; ++k) {
      programs[k].ms.push_back(round[k]);
      programs[k].ratios.push_back(round[k] / round[0]);
    }
  }
  return true;
}

double timeOffscreen(Program& program) {
  double t0 = nowMs();
  pid_t pid = spawn(program);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
    return -1;
  double t = nowMs() - t0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "run_timer: %s did not end with status 0\n", program.label.c_str());
    return -1;
  }
  return t;
}

#ifdef SCHNITT_TIMER_X11

int ignoreErrors(::Display*, XErrorEvent*) {
  return 0;  // a window may be gone by the time it is asked about
}

class WindowWatch {
 public:
  bool open() {
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ == nullptr) {
      std::fprintf(stderr, "run_timer: no X display\n");
      return false;
    }
    XSetErrorHandler(ignoreErrors);
    int errorBase = 0;
    if (!XDamageQueryExtension(dpy_, &damageEvent_, &errorBase)) {
      std::fprintf(stderr, "run_timer: the X server has no DAMAGE extension\n");
      return false;
    }
    root_ = DefaultRootWindow(dpy_);
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    XSync(dpy_, False);
    return true;
  }

  // From the start to the first frame, or -1 when none came within ten seconds.
  double firstFrame(Program& program) {
    XSync(dpy_, True);  // what is left of the last start
    double t0 = nowMs();
    pid_t pid = spawn(program);
    if (pid < 0)
      return -1;
    double shown = -1;
    std::vector<std::pair<Window, Damage>> watched;
    const double deadline = t0 + 10000;
    while (shown < 0 && nowMs() < deadline) {
      if (XPending(dpy_) == 0) {
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(deadline - nowMs()) + 1);
        continue;
      }
      XEvent event;
      XNextEvent(dpy_, &event);
      if (event.type == CreateNotify && event.xcreatewindow.parent == root_ &&
          !event.xcreatewindow.override_redirect) {
        Window w = event.xcreatewindow.window;
        watched.emplace_back(w, XDamageCreate(dpy_, w, XDamageReportRawRectangles));
        if (showsTheFrame(w, event.xcreatewindow.width))  // drawn before it was watched
          shown = nowMs() - t0;
      } else if (event.type == damageEvent_ + XDamageNotify) {
        auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
        if (showsTheFrame(damage->drawable, damage->geometry.width))
          shown = nowMs() - t0;
      }
    }
    ::kill(pid, SIGTERM);  // the run ends as any end of the run from outside does
    ::waitpid(pid, nullptr, 0);
    for (auto& [w, damage] : watched)
      XDamageDestroy(dpy_, damage);
    XSync(dpy_, True);
    if (shown < 0)
      std::fprintf(stderr, "run_timer: %s showed no frame within 10 s\n", program.label.c_str());
    return shown;
  }

 private:
  bool showsTheFrame(Window w, int width) {
    const int scale = std::max(1, width / 640);
    XImage* image = XGetImage(dpy_, w, 189 * scale, 300 * scale, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
      return false;
    bool green = (XGetPixel(image, 0, 0) & 0xFFFFFF) == 0x00AA00;
    XDestroyImage(image);
    return green;
  }

  ::Display* dpy_ = nullptr;
  Window root_ = 0;
  int damageEvent_ = 0;
};

#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (std::strcmp(argv[1], "offscreen") != 0 && std::strcmp(argv[1], "window") != 0)) {
    std::fprintf(stderr,
                 "usage: run_timer offscreen|window ROUNDS WARMUP LABEL:PATH[:NAME=VALUE...]...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[2]);
  const int warmup = std::atoi(argv[3]);
  std::vector<Program> programs(static_cast<std::size_t>(argc - 4));
  for (int i = 4; i < argc; ++i) {
    if (!parse(argv[i], programs[static_cast<std::size_t>(i - 4)])) {
      std::fprintf(stderr, "run_timer: not LABEL:PATH[:NAME=VALUE...]: %s\n", argv[i]);
      return 2;
    }
  }
  if (rounds < 1 || warmup < 0)
    return 2;

  if (std::strcmp(argv[1], "offscreen") == 0) {
    if (!runRounds(programs, rounds, warmup, timeOffscreen))
      return 1;
    std::printf("%d rounds after %d of warm-up, wall time from start to exit\n\n", rounds, warmup);
    report(programs, "wall time");
    return 0;
  }
#ifdef SCHNITT_TIMER_X11
  WindowWatch watch;
  if (!watch.open())
    return 1;
  if (!runRounds(programs, rounds, warmup, [&](Program& p) { return watch.firstFrame(p); }))
    return 1;
  std::printf("%d rounds after %d of warm-up, time from start to the first frame\n\n", rounds,
              warmup);
  report(programs, "first frame");
  return 0;
#else
  std::fprintf(stderr, "run_timer: built without X11 and its DAMAGE extension\n");
  return 1;
#endif
}
