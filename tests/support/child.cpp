// The child runner: fork, the standard streams, exec or the body, and the bounded waits.
#include "tests/support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>  // TIOCSCTTY: the terminal a program is given becomes its own
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace testsupport {

namespace {

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The result points into the strings' own buffers, so the vector passed in must outlive it and
// must not change before the exec. The null pointer at the end is how execve finds the end of the
// list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings)
    p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Every descriptor above 2 that is not kept: a test's pipe end held by the child would keep the
// pipe from ever reaching its end.
void closeOthers(std::vector<int> keep) {
  // Sorting lets one pass close the gaps between kept descriptors. With keep {7, 4}, the calls
  // close 3 to 3, then 5 to 6, then everything from 8 up. A duplicate closes nothing, because
  // first has already moved past it.
  std::sort(keep.begin(), keep.end());
  unsigned first = 3;
  for (int fd : keep) {
    // A kept 1 would otherwise set first back to 2, and the last call would then close standard
    // error.
    if (fd < 3)
      continue;
    if (static_cast<unsigned>(fd) > first)
      ::close_range(first, static_cast<unsigned>(fd) - 1, 0);
    first = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(first, ~0U, 0);
}

}  // namespace

Child::Child(const Launch& launch) {
  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // A descriptor given as standard input wins over input. An input that is set but empty still
  // makes a pipe, which the child finds at its end at once.
  const bool feedInput = launch.stdinFd < 0 && launch.input.has_value();
  if (feedInput) {
    if (::pipe2(inPipe, O_CLOEXEC) != 0)
      return;
    const std::string& bytes = *launch.input;
    // Small enough to sit in the pipe before the child reads it.
    if (::write(inPipe[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return;
    ::close(inPipe[1]);
  }
  // The pipe ends close at an exec, but the copies dup2 makes on 0 to 2 do not carry that flag, so
  // a program keeps just its standard streams. On a return here pid_ is still -1 and started() is
  // false.
  if (launch.stdoutFd < 0 && ::pipe2(outPipe, O_CLOEXEC) != 0)
    return;
  if (launch.stderrFd < 0 && ::pipe2(errPipe, O_CLOEXEC) != 0)
    return;
  const bool isProgram = !launch.program.empty();
  std::vector<std::string> argv = {launch.program};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env = launch.env;
  std::vector<char*> argp = pointers(argv);
  std::vector<char*> envp = pointers(env);
  // A program built for another machine, where the tests themselves run under an emulator
  // (SCHNITT_TEST_EMULATOR, for example "qemu-aarch64 -L /"): the kernel cannot start it, the
  // emulator can.
  std::vector<std::string> emulated;
  if (const char* emulator = std::getenv("SCHNITT_TEST_EMULATOR"); emulator && *emulator) {
    std::string word;
    for (const char* c = emulator;; ++c) {
      // The closing null ends a word as a blank does, so the last word is kept too. "qemu-aarch64
      // -L /" gives three words, and blanks in a row give no empty ones. The program's path and
      // arguments follow.
      if (*c == ' ' || *c == 0) {
        if (!word.empty())
          emulated.push_back(word);
        word.clear();
        if (*c == 0)
          break;
      } else {
        word += *c;
      }
    }
    emulated.insert(emulated.end(), argv.begin(), argv.end());
  }
  // Taken only once the list is complete: a later push_back could move the strings and leave these
  // pointers dangling.
  std::vector<char*> emulatedp = pointers(emulated);

  std::fflush(nullptr);  // nothing buffered in this process may come out of the child too
  pid_ = ::fork();
  if (pid_ == 0) {
    int in = launch.stdinFd >= 0 ? launch.stdinFd
             : feedInput         ? inPipe[0]
                                 : ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::dup2(launch.stdoutFd >= 0 ? launch.stdoutFd : outPipe[1], STDOUT_FILENO);
    ::dup2(launch.stderrFd >= 0 ? launch.stderrFd : errPipe[1], STDERR_FILENO);
    if (launch.closeOthers) {
      closeOthers(launch.keepFds);
    } else {
      // inPipe[1] is missing here because it was closed before the fork. The test on the number
      // passes over pipes that were not made (-1) and spares the standard streams just set up.
      for (int fd : {inPipe[0], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
        if (fd > STDERR_FILENO)
          ::close(fd);
      }
    }
    for (int fd : launch.keepFds)
      ::fcntl(fd, F_SETFD, 0);  // through the exec too
    if (!launch.workingDir.empty() && ::chdir(launch.workingDir.c_str()) != 0)
      ::_exit(127);
    if (isProgram) {
      ::setsid();
      // This has to follow setsid: only a session leader without a controlling terminal can take
      // one.
      if (launch.stdinFd >= 0 && ::isatty(STDIN_FILENO))
        ::ioctl(STDIN_FILENO, TIOCSCTTY, 0);
      ::execve(argp[0], argp.data(), envp.data());
      // ENOEXEC means the file was found but its format is not one the kernel can run. execvpe
      // looks for the emulator along the PATH of this process, not the one in envp.
      if (errno == ENOEXEC && !emulated.empty())
        ::execvpe(emulatedp[0], emulatedp.data(), envp.data());
      ::_exit(127);
    }
    launch.body();
    // _exit skips the exit handlers and static destructors inherited from the test and does not
    // flush stdio, hence the explicit flush.
    std::fflush(stdout);
    ::_exit(launch.returnStatus);
  }
  // The parent gives up the child's ends. If it kept a write end of the output pipes, collect
  // would never see their end.
  if (inPipe[0] >= 0)
    ::close(inPipe[0]);
  if (outPipe[1] >= 0)
    ::close(outPipe[1]);
  if (errPipe[1] >= 0)
    ::close(errPipe[1]);
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  if (launch.deadlineMs >= 0)
    deadline_ = nowMs() + launch.deadlineMs;
}

Child::~Child() {
  // Once reaped, the pid may belong to another process, so ended_ guards the kill. The waitpid
  // keeps a killed child from staying behind as a zombie.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0)
    ::close(outFd_);
  if (errFd_ >= 0)
    ::close(errFd_);
}

int Child::msToDeadline() const {
  // Without a deadline the answer is about twelve days, which still fits an int and is never 0,
  // the value the waits take as "deadline passed".
  if (deadline_ < 0)
    return 1 << 30;
  return static_cast<int>(std::max(0LL, deadline_ - nowMs()));
}

void Child::collect(int waitMs) {
  pollfd fds[2];
  int n = 0;
  for (int fd : {outFd_, errFd_}) {
    if (fd >= 0)
      fds[n++] = {fd, POLLIN, 0};
  }
  // With no stream left to read, this sleeps instead, so that the loop in wait does not spin while
  // the child still runs.
  if (n == 0) {
    if (waitMs > 0)
      ::poll(nullptr, 0, waitMs);
    return;
  }
  if (::poll(fds, static_cast<nfds_t>(n), waitMs) <= 0)
    return;
  for (int i = 0; i < n; ++i) {
    // A hang-up is read like data: bytes still in the pipe come out first, and only a later read
    // returns 0. That, or an error, closes the stream and takes it out of later polls.
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
      continue;
    char buffer[4096];
    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      (fds[i].fd == outFd_ ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
    } else {
      (fds[i].fd == outFd_ ? outFd_ : errFd_) = -1;
      ::close(fds[i].fd);
    }
  }
}

bool Child::reap(bool block) {
  // waitpid with -1 would reap any child of the test, and a second call for a reaped child would
  // fail.
  if (ended_ || pid_ <= 0)
    return ended_;
  int raw = 0;
  const pid_t r = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
  if (r != pid_)
    return false;
  ended_ = true;
  if (WIFEXITED(raw)) {
    status_ = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    signal_ = WTERMSIG(raw);
    // A child ended by SIGTERM (15) gets status 143; one killed at its deadline keeps -1.
    status_ = timedOut_ ? -1 : 128 + signal_;
  }
  return true;
}

bool Child::wait(int timeoutMs) {
  if (pid_ <= 0)
    return false;
  const long long until = nowMs() + (timeoutMs < 0 ? msToDeadline() : timeoutMs);
  while (!reap(false)) {
    if (msToDeadline() == 0) {
      // Set before reap, which reads it to choose the status.
      timedOut_ = true;
      ::kill(pid_, SIGKILL);
      reap(true);
      break;
    }
    const long long left = until - nowMs();
    if (left <= 0)
      return false;
    // The end of the child need not show on its streams, so the wait is cut into slices of at most
    // 20 ms and reap asks again after each.
    collect(static_cast<int>(std::min<long long>({20, left, msToDeadline()})));
  }
  // What it wrote last; a pipe still held open elsewhere (a child of its own) is not waited for
  // long.
  const long long drainEnd = nowMs() + 1000;
  while ((outFd_ >= 0 || errFd_ >= 0) && nowMs() < drainEnd)
    collect(50);
  return true;
}

bool Child::waitFor(std::string_view text, int timeoutMs) {
  const long long until = nowMs() + (timeoutMs < 0 ? msToDeadline() : timeoutMs);
  // The whole output so far is searched, so text that arrived before this call counts as well.
  while (out_.find(text) == std::string::npos) {
    if (ended_ || nowMs() >= until)
      return out_.find(text) != std::string::npos;
    // Standard output has ended and the text can no longer come; what remains is to wait for the
    // child's end, which sets ended_ and leaves the loop.
    if (outFd_ < 0) {
      wait(static_cast<int>(std::max(0LL, until - nowMs())));
      continue;
    }
    // At the deadline wait(0) kills and reaps the child, as its deadline test comes before its
    // timeout test.
    if (msToDeadline() == 0) {
      wait(0);
      continue;
    }
    collect(static_cast<int>(std::min<long long>({20, until - nowMs(), msToDeadline()})));
  }
  return true;
}

bool Child::waitStopped(int timeoutMs) {
  const long long until = nowMs() + timeoutMs;
  while (!ended_ && nowMs() < until) {
    int raw = 0;
    const pid_t r = ::waitpid(pid_, &raw, WNOHANG | WUNTRACED);
    if (r == pid_ && WIFSTOPPED(raw))
      return true;
    if (r == pid_) {
      // The kernel reports an end only once, so it must be recorded here as reap would do it;
      // otherwise a later wait would never learn of it.
      ended_ = true;
      signal_ = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + signal_;
      return false;
    }
    collect(5);
  }
  return false;
}

int Child::finish() {
  wait(-1);
  return status_;
}

void Child::terminate(int sig, int timeoutMs) {
  if (pid_ <= 0 || ended_)
    return;
  ::kill(pid_, sig);
  // False means the child outlived timeoutMs. After this SIGKILL its status is 137 (128 + 9), not
  // -1, since timedOut_ stays false.
  if (!wait(timeoutMs)) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
}

Outcome run(const Launch& launch, int timeoutMs) {
  Child child(launch);
  Outcome outcome;
  // If timeoutMs runs out first, status stays -1 and the destructor of child kills it on return.
  if (child.wait(timeoutMs) && !child.timedOut())
    outcome.status = child.status();
  outcome.out = child.out();
  outcome.err = child.err();
  return outcome;
}

Launch forked(std::function<void()> body, int returnStatus) {
  Launch launch;
  launch.body = std::move(body);
  launch.returnStatus = returnStatus;
  launch.closeOthers = false;
  return launch;
}

char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold blanks and parentheses itself: the state follows the last ')'.
  const std::size_t close = text.rfind(')');
  // For "42 (a) b) S 1" the last ')' is followed by a blank and then 'S', two places on. An
  // unreadable file gives an empty text and so '?'.
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int everyMs) {
  const long long until = nowMs() + timeoutMs;
  while (!condition()) {
    // One last check, as the condition may have come true since the test above.
    if (nowMs() >= until)
      return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
  }
  return true;
}

std::string programPath() {
  return SCHNITT_PROGRAM;
}

std::string programForAnotherUser(const std::string& folder) {
  std::error_code failed;
  const std::string copy = folder + "/schnitt";
  std::filesystem::copy_file(programPath(), copy, std::filesystem::copy_options::overwrite_existing,
                             failed);
  if (failed || ::chmod(folder.c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0)
    return "";
  return copy;
}

std::string namespacesRefused(int flags) {
  const pid_t pid = ::fork();
  if (pid < 0)
    return std::string("fork: ") + std::strerror(errno);
  // Tried in a forked child, so the test keeps its own namespaces. The exit status carries errno
  // back: EPERM (1) becomes "unshare: Operation not permitted".
  if (pid == 0)
    ::_exit(::unshare(flags) == 0 ? 0 : errno);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return "the child that tried did not end";
  return WEXITSTATUS(status) == 0 ? ""
                                  : std::string("unshare: ") + std::strerror(WEXITSTATUS(status));
}

std::vector<std::string> cleanEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/tmp", "LANG=C"};
  // The sanitizers' options belong to the build, not to the test: a sanitizer build's runs keep
  // them (the suppressions of the system libraries below SDL2).
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      env.push_back(std::string(name) + "=" + value);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

Launch throughShell(const std::string& shellSetUp, const std::vector<std::string>& env) {
  // The argument after the -c script becomes $0, and the quotes keep a path with blanks whole.
  // With "ulimit -n 20" the script is: ulimit -n 20; exec "$0". The exec keeps the shell's pid, so
  // signals and the exit status are the program's own.
  return {"/bin/sh", {"-c", shellSetUp + "; exec \"$0\"", programPath()}, cleanEnvironment(env)};
}

std::string findExecutable(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0)
      return path;
  }
  return "";
}

}  // namespace testsupport
