// Runs a piece of the system in a child process, the way a test looks at a behaviour that ends the
// run: standard input fed from a string, standard output collected from a pipe, the exit status.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

struct ChildResult {
  int status = -1;     // the exit status, or -1 when the child was killed or did not end in time
  std::string output;  // everything the child wrote to standard output
};

// Runs `body` in a child whose standard input holds `input` and then its end, and whose standard
// output is a pipe. A body that returns ends the child with `returnStatus`. Bounded: a child that
// has not finished within ten seconds is killed.
inline ChildResult runInChild(const std::function<void()>& body, std::string_view input = {},
                              int returnStatus = 0) {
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
    body();
    std::fflush(stdout);
    _exit(returnStatus);
  }
  close(in[0]);
  close(out[1]);

  ChildResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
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
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace testsupport
