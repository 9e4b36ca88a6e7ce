// From pointer input to the presented frame of an exploration in a window, on the X display named
// by DISPLAY (bench/explore-latency.sh starts an Xvfb of its own):
//
//   explore_latency PROGRAM MOTIONS
//
// Starts PROGRAM --explore in a window, takes the circle's centre handle with the left button
// through the XTest extension, then moves the pointer MOTIONS times by one pixel to and fro, one
// motion at a time: the time from the motion's request to the server's report (DAMAGE) that the
// window was drawn into. Then a burst of 1,000 motions sent at once: the time from the last of them
// to the frame that shows the handle where that last motion left it. The figures are wall time
// as the server reports it to this client, medians and upper quantiles; and the program's CPU time
// over the one-at-a-time motions (all its threads, from /proc/PID/task/*/schedstat) per frame.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <dlfcn.h>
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

namespace {

double nowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// XTest, opened at run time: its header is not needed for three calls.
struct XTest {
  int (*motion)(::Display*, int, int, int, unsigned long) = nullptr;
  int (*button)(::Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*key)(::Display*, unsigned, Bool, unsigned long) = nullptr;
  bool open() {
    void* library = ::dlopen("libXtst.so.6", RTLD_NOW);
    if (library == nullptr)
      return false;
    motion = reinterpret_cast<decltype(motion)>(::dlsym(library, "XTestFakeMotionEvent"));
    button = reinterpret_cast<decltype(button)>(::dlsym(library, "XTestFakeButtonEvent"));
    key = reinterpret_cast<decltype(key)>(::dlsym(library, "XTestFakeKeyEvent"));
    return motion && button && key;
  }
};

int ignoreErrors(::Display*, XErrorEvent*) {
  return 0;
}

Window findWindow(::Display* dpy, const char* title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && found == 0; ++i) {
      char* name = nullptr;
      if (XFetchName(dpy, children[i], &name) && name != nullptr) {
        if (std::strcmp(name, title) == 0)
          found = children[i];
        XFree(name);
      }
    }
    if (children != nullptr)
      XFree(children);
  }
  return found;
}

unsigned long pixel(::Display* dpy, Window w, int x, int y) {
  XImage* image = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr)
    return 0;
  const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return p;
}

class Watch {
 public:
  Watch(::Display* dpy, Window w, int damageEvent) : dpy_(dpy), damageEvent_(damageEvent) {
    damage_ = XDamageCreate(dpy, w, XDamageReportNonEmpty);
  }
  // Waits for the next report that the window was drawn into; the time it came, -1 after 5 s.
  double next() {
    const double deadline = nowMs() + 5000;
    for (;;) {
      while (XPending(dpy_) > 0) {
        XEvent event;
        XNextEvent(dpy_, &event);
        if (event.type == damageEvent_ + XDamageNotify) {
          const double t = nowMs();
          XDamageSubtract(dpy_, damage_, None, None);
          XFlush(dpy_);
          return t;
        }
      }
      const double left = deadline - nowMs();
      if (left <= 0)
        return -1;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left) + 1);
    }
  }
  // Reads and forgets what has come.
  void drain() {
    XSync(dpy_, False);
    while (XPending(dpy_) > 0) {
      XEvent event;
      XNextEvent(dpy_, &event);
    }
    XDamageSubtract(dpy_, damage_, None, None);
    XSync(dpy_, False);
  }

 private:
  ::Display* dpy_;
  int damageEvent_;
  Damage damage_ = 0;
};

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

// The nanoseconds the process's threads have run on a CPU so far.
double cpuNs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  if (DIR* dir = ::opendir(tasks.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.')
        continue;
      if (FILE* f = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r")) {
        unsigned long long ns = 0;
        if (std::fscanf(f, "%llu", &ns) == 1)
          total += static_cast<double>(ns);
        std::fclose(f);
      }
    }
    ::closedir(dir);
  }
  return total;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: explore_latency PROGRAM MOTIONS\n");
    return 2;
  }
  const int motions = std::atoi(argv[2]);
  ::Display* dpy = XOpenDisplay(nullptr);
  XTest xtest;
  int damageEvent = 0, damageError = 0;
  if (dpy == nullptr || !xtest.open() || !XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
    std::fprintf(stderr, "explore_latency: needs an X display with DAMAGE, and libXtst\n");
    return 1;
  }
  XSetErrorHandler(ignoreErrors);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The scene it prints at the end is no figure of this timer's.
    if (int null = ::open("/dev/null", O_WRONLY); null >= 0)
      ::dup2(null, STDOUT_FILENO);
    ::execl(argv[1], argv[1], "--explore", "--display", "window", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  Window w = 0;
  for (int i = 0; i < 1000 && w == 0; ++i) {
    w = findWindow(dpy, "Schnitt Kreis/Gerade - line point - ? for keys");
    if (w == 0)
      ::usleep(10000);
  }
  // The centre's handle of the built-in scene at pixel (307, 237); the window at scale 1.
  const int cx = 307, cy = 237;
  for (int i = 0; i < 1000 && w != 0 && pixel(dpy, w, cx + 3, cy) != 0xFFFF55; ++i)
    ::usleep(10000);
  if (w == 0 || pixel(dpy, w, cx + 3, cy) != 0xFFFF55) {
    std::fprintf(stderr, "explore_latency: no exploring window appeared\n");
    ::kill(pid, SIGTERM);
    return 1;
  }
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), cx, cy, &rx, &ry, &child);
  Watch watch(dpy, w, damageEvent);
  xtest.motion(dpy, -1, rx, ry, 0);
  xtest.button(dpy, 1, True, 0);
  XSync(dpy, False);
  ::usleep(200000);
  watch.drain();

  std::vector<double> ms;
  const double cpuBefore = cpuNs(pid);
  for (int i = 0; i < motions; ++i) {
    const double t0 = nowMs();
    xtest.motion(dpy, -1, rx - (i % 2 == 0 ? 1 : 0), ry, 0);
    XFlush(dpy);
    const double t1 = watch.next();
    if (t1 < 0)
      break;
    ms.push_back(t1 - t0);
    ::usleep(2000);
    watch.drain();
  }

  const double cpuPerFrameMs = ms.empty() ? 0 : (cpuNs(pid) - cpuBefore) / 1e6 / ms.size();

  // The burst: 1,000 motions, the last of them 5 pixels left of the start.
  watch.drain();
  for (int i = 0; i < 999; ++i)
    xtest.motion(dpy, -1, rx - (i % 7), ry, 0);
  xtest.motion(dpy, -1, rx - 5, ry, 0);
  XFlush(dpy);
  const double sent = nowMs();
  double shown = -1;
  while (shown < 0 && nowMs() - sent < 5000) {
    if (watch.next() < 0)
      break;
    if (pixel(dpy, w, cx - 5, cy) == 0xFFFF55 && pixel(dpy, w, cx - 5 + 5, cy) == 0xFF5555)
      shown = nowMs() - sent;
  }

  xtest.button(dpy, 1, False, 0);
  xtest.key(dpy, XKeysymToKeycode(dpy, XK_q), True, 0);
  xtest.key(dpy, XKeysymToKeycode(dpy, XK_q), False, 0);
  XSync(dpy, False);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (ms.empty()) {
    std::fprintf(stderr, "explore_latency: no frame came after a motion\n");
    return 1;
  }
  std::printf(
      "%zu motions, one at a time: from the motion to the presented frame median %.2f ms, "
      "90 %% %.2f ms, 99 %% %.2f ms, largest %.2f ms\n",
      ms.size(), quantile(ms, 0.5), quantile(ms, 0.9), quantile(ms, 0.99), quantile(ms, 1.0));
  std::printf("the program's CPU time per frame of those: %.3f ms\n", cpuPerFrameMs);
  if (shown >= 0)
    std::printf("a burst of 1000 motions: the frame of the last one %.2f ms after it was sent\n",
                shown);
  else
    std::printf("a burst of 1000 motions: no frame of the last one within 5 s\n");
  return 0;
}
