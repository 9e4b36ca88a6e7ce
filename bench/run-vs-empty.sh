#!/usr/bin/env bash
# The whole offscreen run against an empty C++ program started the same way, and the time from
# start to the first presented frame in a window under Xvfb.
#
#   bash bench/run-vs-empty.sh [build/release/schnitt] [rounds]
#
# Both programs are started alternately, round after round, by a small launcher (vfork, exec,
# wait4) with standard input at its end (/dev/null) and the plot channel on a scratch file. Per
# start it takes the wall time from spawn to exit and the child's peak resident memory (maxrss);
# it prints the medians side by side.
set -euo pipefail
program=$(realpath "${1:-build/release/schnitt}")
rounds=${2:-51}
scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# The empty program: built by the same compiler with the same optimisation as the release build.
echo 'int main() { return 0; }' >"$scratch/empty.cpp"
g++ -std=c++20 -O2 -g -o "$scratch/empty" "$scratch/empty.cpp"

cat >"$scratch/measure.cpp" <<'CPP'
// measure offscreen ROUNDS EMPTY PROGRAM | measure window STARTS PROGRAM (DISPLAY set)
#include <X11/Xlib.h>
#include <X11/Xutil.h>  // XGetPixel, XDestroyImage
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

pid_t spawn(const char* path, char** env) {
  pid_t pid = vfork();  // the child's peak memory starts from this small launcher, not a big one
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    char* argv[] = {const_cast<char*>(path), nullptr};
    execve(path, argv, env);
    _exit(127);
  }
  return pid;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int offscreen(int rounds, char* empty, char* program, char** env) {
  std::vector<double> wall[2];
  char* paths[2] = {empty, program};
  for (int i = -3; i < rounds; ++i) {  // three rounds to warm the page cache
    for (int k = 0; k < 2; ++k) {
      auto t0 = Clock::now();
      pid_t pid = spawn(paths[k], env);
      int status = 0;
      rusage usage{};
      wait4(pid, &status, 0, &usage);
      double t = ms(Clock::now() - t0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not end with 0\n", paths[k]);
        return 1;
      }
      if (i >= 0) wall[k].push_back(t);
    }
  }
  std::printf("offscreen run, %d starts each, alternating; medians (min .. max):\n", rounds);
  std::printf("| program | wall time, ms |\n| --- | --- |\n");
  const char* names[2] = {"empty C++ program", "schnitt"};
  for (int k = 0; k < 2; ++k) {
    std::printf("| %s | %.2f (%.2f .. %.2f) |\n", names[k], median(wall[k]),
                *std::min_element(wall[k].begin(), wall[k].end()),
                *std::max_element(wall[k].begin(), wall[k].end()));
  }
  std::printf("wall time ratio schnitt / empty: %.2f\n", median(wall[1]) / median(wall[0]));
  return 0;
}

Window findWindow(Display* dpy) {
  Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(dpy, children[i], &name) && name) {
      if (std::strcmp(name, "Schnitt Kreis/Gerade") == 0) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

int ignore(Display*, XErrorEvent*) { return 0; }

int window(int starts, char* program, char** env) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return std::fprintf(stderr, "no X display\n"), 1;
  XSetErrorHandler(ignore);
  std::vector<double> mapped, shown;
  for (int i = 0; i < starts; ++i) {
    auto t0 = Clock::now();
    pid_t pid = spawn(program, env);
    double tMapped = -1, tShown = -1;
    Window w = 0;
    while (tShown < 0 && ms(Clock::now() - t0) < 10000) {
      if (!w) w = findWindow(dpy);
      XWindowAttributes a{};
      if (!w || !XGetWindowAttributes(dpy, w, &a)) {
        w = 0;
        usleep(200);
        continue;
      }
      if (a.map_state != IsViewable) continue;
      if (tMapped < 0) tMapped = ms(Clock::now() - t0);
      // The line of the scene at (189, 300) is green once the drawing is on the window.
      const int scale = std::max(1, a.width / 640);
      XImage* img = XGetImage(dpy, w, 189 * scale, 300 * scale, 1, 1, AllPlanes, ZPixmap);
      if (!img) continue;
      if ((XGetPixel(img, 0, 0) & 0xFFFFFF) == 0x00AA00) tShown = ms(Clock::now() - t0);
      XDestroyImage(img);
    }
    kill(pid, SIGTERM);  // the run ends as any end of the run does
    waitpid(pid, nullptr, 0);
    if (tShown >= 0) mapped.push_back(tMapped), shown.push_back(tShown);
  }
  if (shown.empty()) return std::fprintf(stderr, "the window never showed the drawing\n"), 1;
  std::printf("window under Xvfb, %zu starts: window mapped after %.1f ms, first presented frame "
              "after %.1f ms (median; %.1f .. %.1f)\n",
              shown.size(), median(mapped), median(shown),
              *std::min_element(shown.begin(), shown.end()),
              *std::max_element(shown.begin(), shown.end()));
  return 0;
}

int main(int argc, char** argv) {
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);
  if (argc == 5 && std::strcmp(argv[1], "offscreen") == 0)
    return offscreen(std::atoi(argv[2]), argv[3], argv[4], env.data());
  if (argc == 4 && std::strcmp(argv[1], "window") == 0)
    return window(std::atoi(argv[2]), argv[3], env.data());
  return 2;
}
CPP
g++ -std=c++20 -O2 -o "$scratch/measure" "$scratch/measure.cpp" -lX11

env -i PATH=/usr/bin:/bin HOME="$scratch" SCHNITT_DISPLAY=offscreen SCHNITT_LPT1="$scratch/lpt1" \
  "$scratch/measure" offscreen "$rounds" "$scratch/empty" "$program"

# Peak memory from GNU time: a vforked child shares the launcher's pages until it execs, and the
# kernel keeps that high-water mark, so the launcher cannot measure it itself.
if [ -x /usr/bin/time ]; then
  peak() {
    for _ in $(seq 11); do
      env -i PATH=/usr/bin:/bin HOME="$scratch" SCHNITT_DISPLAY=offscreen SCHNITT_LPT1="$scratch/lpt1" \
        /usr/bin/time -f %M "$@" </dev/null 2>&1 >/dev/null | tail -1
    done | sort -n | sed -n 6p
  }
  echo "peak resident memory (GNU time, median of 11): empty $(peak "$scratch/empty") KiB," \
    "schnitt $(peak "$program") KiB," \
    "schnitt with a screenshot $(peak env SCHNITT_SCREENSHOT="$scratch/screen.png" "$program") KiB"
else
  echo "peak memory: skipped, GNU time (/usr/bin/time) is not installed"
fi

if ! command -v Xvfb >/dev/null; then
  echo "window: skipped, Xvfb is not installed"
  exit 0
fi
exec 3> >(cat >"$scratch/display")
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
env -i PATH=/usr/bin:/bin HOME="$scratch" DISPLAY=":$(head -1 "$scratch/display")" \
  SCHNITT_LPT1="$scratch/lpt1" "$scratch/measure" window 11 "$program"
