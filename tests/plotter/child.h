// Test helpers for the plot channel: a temporary folder, reading files back, and a child process
// that runs a piece of the system with its standard input and output on pipes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/runtime.h"
#include "plot/plot.h"

namespace plottertest {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::uintmax_t fileSize(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// A fresh folder under /tmp, removed again at the end, and a clean plot state around each test.
class ChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    plotState = PlotState{};
    char pattern[] = "/tmp/schnitt-plot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    plotState = PlotState{};
    unsetenv("SCHNITT_LPT1");
    unsetenv("SCHNITT_COM1");
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
};

struct ChildResult {
  int exitCode = -1;  // the exit status, or -1 when the child was killed by a signal
  std::string out;    // everything the child wrote to standard output
};

// Runs body in a child process with standard input fed from `input` (then its end) and standard
// output on a pipe, after the run-time start-up. A body that returns ends the child with status 0.
// Bounded: a child that has not finished within ten seconds is killed.
inline ChildResult runInChild(const std::function<void()>& body, std::string_view input = {}) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0)
    return {};
  // The input is small enough to sit in the pipe before the child reads it.
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    return {};
  close(in[1]);
  std::fflush(nullptr);  // nothing buffered in this process may come out of the child too

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    close(out[0]);
    close(out[1]);
    runtimeStart();
    body();
    std::fflush(stdout);
    _exit(0);
  }
  close(in[0]);
  close(out[1]);

  ChildResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0)
      continue;
    char buffer[4096];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace plottertest
