// terminal_timer ROUNDS PROGRAM LPT1: the whole run with the terminal display against the
// offscreen one, the ways started alternately round after round on a pseudo terminal of 100 x 40
// cells (bench/terminal-vs-offscreen.sh says what each way is); medians of the wall time from spawn
// to exit, of the child's CPU time and of the bytes it wrote to the terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

struct Way {
  const char* name;
  std::vector<std::string> env;
  std::vector<double> wall, cpu, bytes;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void start(const char* program, Way& way, const std::string& lpt1) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 40;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    perror("openpty");
    std::exit(1);
  }
  std::vector<std::string> env = way.env;
  env.push_back("PATH=/usr/bin:/bin");
  env.push_back("SCHNITT_LPT1=" + lpt1);
  std::vector<char*> envp;
  for (auto& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(slave, 1), dup2(null, 2);
    char* argv[] = {const_cast<char*>(program), nullptr};
    execve(program, argv, envp.data());
    _exit(127);
  }
  close(slave);
  double bytes = 0;
  char buffer[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0)
      break;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0)
      break;  // EIO: the child and its terminal are gone
    bytes += static_cast<double>(n);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto t1 = Clock::now();
  close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s: the run failed (%d)\n", way.name, status);
    std::exit(1);
  }
  auto seconds = [](timeval t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  way.wall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  way.cpu.push_back(seconds(usage.ru_utime) + seconds(usage.ru_stime));
  way.bytes.push_back(bytes);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: terminal_timer ROUNDS PROGRAM LPT1\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const char* program = argv[2];
  const std::string lpt1 = argv[3];
  std::vector<Way> ways = {
      {"offscreen", {"SCHNITT_DISPLAY=offscreen", "TERM=xterm-256color"}, {}, {}, {}},
      {"cells", {"SCHNITT_DISPLAY=terminal", "TERM=xterm-256color"}, {}, {}, {}},
      {"sixels", {"SCHNITT_DISPLAY=terminal", "TERM=foot"}, {}, {}, {}},
      {"kitty", {"SCHNITT_DISPLAY=terminal", "TERM=xterm-kitty"}, {}, {}, {}},
  };
  for (int round = 0; round < rounds + 3; ++round) {
    for (Way& way : ways) {
      start(program, way, lpt1);
      if (round < 3) {  // warm-up
        way.wall.clear(), way.cpu.clear(), way.bytes.clear();
      }
    }
  }
  const double base = median(ways[0].wall);
  std::printf("%-10s %12s %10s %12s %14s\n", "display", "wall ms", "x offscr.", "CPU ms",
              "bytes written");
  for (Way& way : ways) {
    std::printf("%-10s %12.2f %10.2f %12.2f %14.0f\n", way.name, median(way.wall),
                median(way.wall) / base, median(way.cpu), median(way.bytes));
  }
}
