// Child processes for the tests: a piece of the system run in a forked copy of the test, or a
// program run as a user would, with its standard streams on pipes, a pseudo terminal or files, a
// deadline after which it is killed, and its exit status or signal.
#pragma once

#include <sched.h>  // CLONE_NEWUSER, CLONE_NEWNS: the namespaces a test may ask for
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// What a child runs and what its standard streams are.
struct Launch {
  // A program to run with `args` (without its own name) and exactly the environment `env`; empty
  // when the child runs `body` instead. A program gets a session of its own, as a job of a shell
  // does, and a terminal given as its standard input becomes its controlling terminal.
  std::string program{};
  std::vector<std::string> args{};
  std::vector<std::string> env{};
  // Standard input: a descriptor of the test's (a pipe's end, a pseudo terminal, a file), which
  // the child gets a copy of; -1 for `input`.
  int stdinFd = -1;
  // Standard output and error: descriptors of the test's, or -1 to collect them in out() and err().
  int stdoutFd = -1;
  int stderrFd = -1;

  // Run in a forked copy of the test instead of a program: a body that returns ends the child with
  // `returnStatus`, after standard output is flushed.
  std::function<void()> body{};
  int returnStatus = 0;
  // With stdinFd -1: these bytes on a pipe and then its end (at most what a pipe holds, 64 KiB);
  // unset, /dev/null.
  std::optional<std::string> input{};
  std::string workingDir{};  // empty: the test's own
  int deadlineMs = 20000;    // killed with SIGKILL when still running this long; -1: never
  // Every descriptor above 2 but keepFds is closed in the child, so that it holds no pipe end of
  // the test's; with closeOthers false a body finds the test's descriptors open as they were.
  bool closeOthers = true;
  std::vector<int> keepFds{};
};

// A running child; killed and reaped at the end if it is still there. Every wait collects what the
// child writes to collected streams meanwhile and is bounded by the child's deadline.
class Child {
 public:
  explicit Child(const Launch& launch);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Waits at most timeoutMs (-1: up to the deadline) for the child to end; true when it ended, by
  // itself or killed at its deadline. After the end, reads what is left of its output.
  bool wait(int timeoutMs = -1);
  // Waits at most timeoutMs (-1: up to the deadline) until standard output holds `text`; false
  // when the child ended or the time ran out without it.
  bool waitFor(std::string_view text, int timeoutMs = -1);
  // Waits at most timeoutMs for the child to stop (SIGTSTP, SIGSTOP); true when it did.
  bool waitStopped(int timeoutMs);
  // Waits for the end up to the deadline and gives status().
  int finish();
  // Sends the signal, waits at most timeoutMs for the end, then kills.
  void terminate(int signal, int timeoutMs);

  bool ended() const { return ended_; }
  bool timedOut() const { return timedOut_; }  // killed at its deadline
  // The exit status, or 128 + the signal that ended it; -1 before the end and when killed at the
  // deadline.
  int status() const { return status_; }
  int signal() const { return signal_; }  // the signal that ended it, 0 for an exit
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void collect(int waitMs);
  bool reap(bool block);
  int msToDeadline() const;

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  long long deadline_ = -1;  // steady clock, milliseconds; -1: none
  bool ended_ = false;
  bool timedOut_ = false;
  int status_ = -1;
  int signal_ = 0;
  std::string out_;
  std::string err_;
};

// Runs a child to its end; a child killed at its deadline has status -1.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};
Outcome run(const Launch& launch, int timeoutMs = 20000);

// What runs `body` in a forked copy of the test: standard output and error collected, standard
// input /dev/null, every other descriptor of the test's open in it as it was (a file the test
// opened, to write through or to check), `returnStatus` when the body returns.
Launch forked(std::function<void()> body, int returnStatus = 0);

// The state letter the kernel gives a process: 'S' while it sleeps in a wait, 'R' while it runs,
// 'Z' once it has ended and is not yet waited for; '?' when it cannot be read.
char processState(pid_t pid);

// Polls `condition` every everyMs milliseconds until it holds; false when it still does not after
// timeoutMs.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000, int everyMs = 1);

// The built schnitt.
std::string programPath();
// The built schnitt copied into `folder`, which is opened to every user, for a run as another
// user, who may not be able to enter the build tree (a clone in /root, a home of mode 0700); the
// copy's path, or "" when it could not be made.
std::string programForAnotherUser(const std::string& folder);
// Why the kernel refuses a child the namespaces of `flags` (CLONE_NEWUSER, CLONE_NEWNS, ...), or ""
// when it grants them: a chroot and many containers refuse user namespaces even to root.
std::string namespacesRefused(int flags);
// The environment a program run starts from: a plain PATH and HOME, LANG=C, nothing of the test's
// but the sanitizers' options of a sanitizer build; then `extra`.
std::vector<std::string> cleanEnvironment(const std::vector<std::string>& extra = {});
// The built schnitt started through the shell, as a user's command line starts it: `shellSetUp`
// runs first (a limit, a redirection), then the shell makes way for the program, which gets the
// clean environment and `env`.
Launch throughShell(const std::string& shellSetUp, const std::vector<std::string>& env);
// The first executable of that name in /usr/local/bin, /usr/bin or /bin; "" when there is none.
std::string findExecutable(const std::string& name);

}  // namespace testsupport
