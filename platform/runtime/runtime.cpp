// Run-time start-up, the floating-point trap and the run-time error report.
#include "platform/runtime/runtime.h"

#include <dlfcn.h>  // dladdr: the module a code address lies in, for the report's location
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>  // pthread_sigmask: a library's threads take no signals
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>  // the trapping x87 instruction's address in the signal context
#include <unistd.h>

#include <setjmp.h>  // sigsetjmp: an x87 trap inside a contained step jumps back out of it

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/numbers/fault.h"

namespace {

struct Hook {
  void (*run)();
  StopHook kind;
};
std::array<Hook, 8> stopHooks{};
volatile sig_atomic_t stopHookCount = 0;
bool stopping = false;

void runStopHooks() {
  if (stopping)
    return;  // a hook that fails must not loop back into the hooks
  stopping = true;
  for (int i = stopHookCount; i > 0; --i)
    stopHooks[static_cast<std::size_t>(i - 1)].run();
}

// A signal may come while the hooks above run, or before: the signal-safe ones run (again), since
// putting the terminal back twice does no harm and leaving it raw does.
void runSignalSafeHooks() {
  for (int i = stopHookCount; i > 0; --i) {
    const Hook& hook = stopHooks[static_cast<std::size_t>(i - 1)];
    if (hook.kind == StopHook::signalSafe)
      hook.run();
  }
}

// -- Standard descriptors -------------------------------------------------------------------------
// A run started with `>&-`, `2>&-` or `<&-` would otherwise find its plot file or picture on that
// number, and the report or an error line written into it. Each number is taken in order, so the
// open gives exactly the one that is closed.
void openClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
      continue;
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0)  // no /dev/null (a bare chroot): hold the number with something harmless
      opened = ::open("/", O_RDONLY | O_DIRECTORY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// -- Signals that end the process -----------------------------------------------------------------
// Every signal whose default action ends the process and that can be caught, but SIGFPE (the trap
// handler's), SIGPIPE and SIGXFSZ (ignored). The real-time signals are added at run time.
constexpr int endingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,
                                 SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                 SIGPROF, SIGVTALRM, SIGIO,   SIGPWR,  SIGSYS};

// The handlers run on a stack of their own, so that a stack overflow still restores the terminal.
#if !defined(__EMSCRIPTEN__)
alignas(16) char signalStack[64 * 1024];
#endif

// A fault of the code itself: returning runs the faulting instruction again, and with the default
// action in place it ends the process there, with the fault's own address and details.
bool isFaultOfTheCode(int sig, const siginfo_t* info) {
  return info != nullptr && info->si_code > 0 &&
         (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE);
}

void endBySignal(int sig, const siginfo_t* info) {
  int savedErrno = errno;
  runSignalSafeHooks();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  if (isFaultOfTheCode(sig, info)) {
    errno = savedErrno;
    return;
  }
  // Sent from outside (or raised): send it again and let it through; the default action ends the
  // process here, with the status a shell expects (128 + the signal).
  ::raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + sig);  // not reached
}

void onEndingSignal(int sig, siginfo_t* info, void*) {
  endBySignal(sig, info);
}

// One call a signal, for some fifty of them at every start: the handler goes in and the old action
// comes back in the same call, and a signal that someone chose to ignore (nohup, a shell's
// background job) is left ignored again. Every signal is held back meanwhile, so that none meant
// to be ignored is caught in between; one that came is dropped when SIG_IGN goes back, as before.
void catchEndingSignals() {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &before);
  struct sigaction action {};
  action.sa_sigaction = onEndingSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigfillset(&action.sa_mask);  // one ending at a time
  auto catchOne = [&action](int sig) {
    struct sigaction old {};
    if (::sigaction(sig, &action, &old) == 0 && old.sa_handler == SIG_IGN)
      ::sigaction(sig, &old, nullptr);
  };
  for (int sig : endingSignals)
    catchOne(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    catchOne(sig);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void quietFpu() {
  realQuietTraps();
}

[[noreturn]] void endProcess(int status) {
#if defined(__EMSCRIPTEN__)
  stopping = false;  // the next run's end runs the hooks again
  throw RunEnded{status};
#else
  ::_exit(status);
#endif
}

// -- Contained steps ------------------------------------------------------------------------------
// While a step runs under runContained, a run-time error ends the step: thrown as this from plain
// code, jumped to from the trap handler.
struct ContainedError {
  int code;
  const void* address;
};
volatile bool containing = false;
#if !defined(__EMSCRIPTEN__)
sigjmp_buf containedTrap;
ContainedError trapped{};
#endif

void (*reportWriter)(int status, std::string_view line) = nullptr;

[[noreturn]] void stopWithLine(int status, std::string_view line) {
  quietFpu();
  runStopHooks();
  std::fflush(stdout);
  // Taken before it is called: a writer that fails into a run-time error of its own ends with the
  // plain line.
  if (auto* writer = reportWriter) {
    reportWriter = nullptr;
    writer(status, line);
  } else {
    writeAll(STDOUT_FILENO, line.data(), line.size());
  }
  endProcess(status);
}

[[noreturn]] void stopWithReport(int code, const void* address) {
  if (containing)
    throw ContainedError{code, address};
  quietFpu();
  stopWithLine(code, runtimeReport(code, address));
}

int codeOfTrap(int siCode) {
  switch (siCode) {
    case FPE_FLTDIV:
    case FPE_INTDIV:
      return 200;
    case FPE_FLTOVF:
    case FPE_INTOVF:
      return 205;
    default:
      return 207;  // invalid operation, and whatever else the unit reports
  }
}

// A SIGFPE that was sent (kill -FPE, sigqueue, tkill) or made by the kernel is no fault of the
// x87: it ends the process as any other ending signal does.
bool wasSent(const siginfo_t* info) {
  return info->si_code <= 0 || info->si_code == SI_KERNEL;
}

void onFloatingPointTrap(int sig, siginfo_t* info, void* context) {
  if (wasSent(info)) {
    endBySignal(sig, info);
    return;
  }
  auto* uc = static_cast<ucontext_t*>(context);
  const void* address = nullptr;
#if defined(__x86_64__)
  // An x87 fault is reported at the next x87 instruction; the one that faulted is recorded in the
  // saved x87 state. An integer division faults where it stands.
  if (info->si_code != FPE_INTDIV && info->si_code != FPE_INTOVF && uc->uc_mcontext.fpregs &&
      uc->uc_mcontext.fpregs->rip != 0) {
    address = reinterpret_cast<const void*>(uc->uc_mcontext.fpregs->rip);
  } else {
    address = reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
  }
#elif defined(__aarch64__)
  address = reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
  (void)uc;
  address = info->si_addr;
#endif
#if !defined(__EMSCRIPTEN__)
  // The handler's own floating-point state is the clean one the kernel gives it; runContained arms
  // it again once it is back.
  if (containing) {
    trapped = ContainedError{codeOfTrap(info->si_code), address};
    siglongjmp(containedTrap, 1);
  }
#endif
  stopWithReport(codeOfTrap(info->si_code), address);
}

// -- Descriptors that would block
// ------------------------------------------------------------------ A terminal that another
// program left non-blocking (the description is shared with the shell) answers a write it cannot
// take now with EAGAIN: the write waits for room instead, for as long as the terminal takes
// anything at all. One that takes nothing for this long has stopped, and later writes to it (the
// report, the restoring sequences) give up at once rather than wait again.
constexpr long long stallPatienceMs = 5000;
bool stalledKnown = false;
dev_t stalledDevice = 0;
ino_t stalledInode = 0;

long long nowMs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool isStalled(int fd) {
  struct stat st {};
  return stalledKnown && ::fstat(fd, &st) == 0 && st.st_dev == stalledDevice &&
         st.st_ino == stalledInode;
}

// Waits until the descriptor can take more; false once it has taken nothing for the patience.
// Only async-signal-safe calls: the restoring sequences are written from signal handlers too.
bool waitForRoom(int fd, long long& since, int& fruitless) {
  if (isStalled(fd))
    return false;
  long long now = nowMs();
  if (since < 0)
    since = now;
  long long left = since + stallPatienceMs - now;
  if (left <= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      stalledDevice = st.st_dev;
      stalledInode = st.st_ino;
      stalledKnown = true;
    }
    return false;
  }
  // A driver that says it has room and then takes nothing would make this a busy loop: after such
  // a wake-up it is looked at again only after a short rest.
  if (fruitless > 0)
    ::poll(nullptr, 0, fruitless < 10 ? 1 : 20);
  struct pollfd pfd {
    fd, POLLOUT, 0
  };
  if (::poll(&pfd, 1, static_cast<int>(left)) > 0)
    ++fruitless;
  return true;
}

}  // namespace

int writeAll(int fd, const char* data, std::size_t size) {
  long long since = -1;  // when the descriptor began to take nothing
  int fruitless = 0;     // wake-ups after which it still took nothing
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitForRoom(fd, since, fruitless))
        return EAGAIN;
      continue;
    }
    if (n <= 0)
      return n < 0 ? errno : ENOSPC;  // a write that took nothing without saying why: no room
    data += n;
    size -= static_cast<std::size_t>(n);
    since = -1;
    fruitless = 0;
  }
  return 0;
}

bool localeIsUtf8() {
  // The first of the three that is set and not empty names the locale of the character type, as
  // the C library takes it; its character set is what follows the dot.
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = std::getenv(name);
    if (locale != nullptr && *locale != '\0')
      break;
  }
  if (locale == nullptr)
    return false;
  const char* dot = std::strchr(locale, '.');
  if (dot == nullptr)
    return false;
  std::string set;
  for (const char* c = dot + 1; *c != '\0' && *c != '@'; ++c) {
    if (*c != '-')
      set += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
  }
  return set == "utf8";
}

namespace {

// The length of the well-formed UTF-8 character at the start of `s` (more than one byte), 0 where
// none begins there. Overlong forms and surrogates are not well formed: a terminal may take them
// for the control they would spell.
std::size_t utf8Length(std::string_view s) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = at(0);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || s.size() < length)
    return 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead == 0xE0)
    low = 0xA0;
  else if (lead == 0xED)
    high = 0x9F;
  else if (lead == 0xF0)
    low = 0x90;
  else if (lead == 0xF4)
    high = 0x8F;
  if (at(1) < low || at(1) > high)
    return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF)
      return 0;
  }
  return length;
}

}  // namespace

std::string shownValue(std::string_view value) {
  static const char digits[] = "0123456789ABCDEF";
  const bool utf8 = localeIsUtf8();
  std::string out;
  const auto escape = [&](unsigned char c) {
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 0xF];
  };
  for (std::size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    const unsigned char next = i + 1 < value.size() ? static_cast<unsigned char>(value[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      escape(c);  // C0, DEL and C1 as single bytes (which an 8-bit terminal acts on)
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      escape(c);  // C1 in UTF-8 (U+0080..U+009F), which a UTF-8 terminal acts on
      escape(next);
      ++i;
    } else if (std::size_t length = utf8 ? utf8Length(value.substr(i)) : 0; length > 0) {
      // A character of a UTF-8 locale whole: its terminal reads it as one, whatever bytes it has.
      out.append(value.substr(i, length));
      i += length - 1;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void warnUser(std::string_view text) {
  // The text carries values from outside (a setting, a path, a display's name, a library's reason):
  // whatever control bytes they hold are shown, never acted on by the terminal.
  std::string line = "schnitt: ";
  line += shownValue(text);
  line += '\n';
  writeAll(STDERR_FILENO, line.data(), line.size());
}

void runtimeStart() {
  openClosedStandardDescriptors();

  // A fault of the arithmetic ends the run as a run-time error.
  realSetFaultHook(runErrorAt);
  realArmTraps();

#if !defined(__EMSCRIPTEN__)  // the page's build has no signals to take, nor the call
  stack_t stack{};
  stack.ss_sp = signalStack;
  stack.ss_size = sizeof signalStack;
  ::sigaltstack(&stack, nullptr);
#endif

  struct sigaction action {};
  action.sa_sigaction = onFloatingPointTrap;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);

  // A reader that goes away, or a file that may grow no further, is a failed write, not a silent
  // death.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  catchEndingSignals();

  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    atExitRegistered = true;
    std::atexit(runStopHooks);
  }
}

void runtimeOnStop(void (*hook)(), StopHook kind) {
  for (int i = 0; i < stopHookCount; ++i) {
    Hook& known = stopHooks[static_cast<std::size_t>(i)];
    if (known.run == hook) {
      if (kind == StopHook::signalSafe)
        known.kind = kind;  // asked for once as signal-safe, it runs on a signal too
      return;
    }
  }
  if (stopHookCount == static_cast<int>(stopHooks.size())) {
    // A fault of the program, not of the run: say so rather than leave a hook out unnoticed.
    warnUser("more stop hooks than the run-time holds (" + std::to_string(stopHooks.size()) + ")");
    std::abort();
  }
  stopHooks[static_cast<std::size_t>(stopHookCount)] = Hook{hook, kind};
  stopHookCount = stopHookCount + 1;  // counted only once the hook is in place
}

std::string runtimeLocation(const void* address) {
  auto offset = reinterpret_cast<std::uintptr_t>(address);
  Dl_info info{};
  if (address != nullptr && ::dladdr(address, &info) != 0 && info.dli_fbase != nullptr) {
    offset -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>((offset >> 16) & 0xFFFF),
                static_cast<unsigned>(offset & 0xFFFF));
  return text;
}

std::string runtimeReport(int code, const void* address) {
  char line[40];
  std::snprintf(line, sizeof line, "Runtime error %03d at %s.\r\n", code,
                runtimeLocation(address).c_str());
  return line;
}

namespace {

void containedEnd(const ContainedError& error, ContainedStop& stop) {
  containing = false;
  realArmTraps();  // fresh: nothing pending of the step's, the traps armed again
  stop.code = error.code;
  stop.report = runtimeReport(error.code, error.address);
  stop.report.resize(stop.report.size() - 2);  // without the CR LF
}

}  // namespace

bool runContained(void (*step)(void* context), void* context, ContainedStop& stop) {
#if !defined(__EMSCRIPTEN__)
  // The signal mask is saved with the jump's place: the trap handler's blocked SIGFPE is let
  // through again when the jump comes back here.
  if (sigsetjmp(containedTrap, 1) != 0) {
    containedEnd(trapped, stop);
    return false;
  }
#endif
  containing = true;
  try {
    step(context);
    // A fault still pending from the step's last operations belongs to this step.
    realWait();
  } catch (const ContainedError& error) {
    containedEnd(error, stop);
    return false;
  } catch (...) {
    containing = false;
    throw;
  }
  containing = false;
  return true;
}

void runErrorAt(int code, const void* address) {
  stopWithReport(code, address);
}

void runError(int code) {
  // The call instruction itself, so that addr2line names the line that failed.
  stopWithReport(code, static_cast<const char*>(__builtin_return_address(0)) - 1);
}

void runHaltWithReport(int status, std::string_view line) {
  stopWithLine(status, line);
}

void runtimeOnReport(void (*writer)(int status, std::string_view line)) {
  reportWriter = writer;
}

void runHalt(int status) {
  quietFpu();
  runStopHooks();
  std::fflush(stdout);
  endProcess(status);
}

InLibrary::InLibrary() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &mask_);
}

InLibrary::~InLibrary() {
  ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
}
