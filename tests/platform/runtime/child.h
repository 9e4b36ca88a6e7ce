// Runs a piece of code in a child process and collects what it wrote to standard output.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct ChildResult {
  int status = -1;  // exit status, or -1 when the child did not exit normally
  std::string output;
};

template <typename Body>
ChildResult runInChild(Body body) {
  int fds[2];
  if (pipe(fds) != 0)
    return {};
  std::fflush(nullptr);  // the child must not write out what the parent has buffered
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    body();
    _exit(0);
  }
  close(fds[1]);
  ChildResult result;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    result.output.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  return result;
}
