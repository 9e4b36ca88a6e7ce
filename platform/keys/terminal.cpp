// Standard input's one reader and the terminal's raw mode with its restoring.
#include "platform/keys/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstddef>

#include "platform/runtime/io_codes.h"  // portWriteErrorCode, portIsDevice: a stopped terminal's code
#include "platform/runtime/runtime.h"

namespace {

// -- The reader -----------------------------------------------------------------------------------
std::array<unsigned char, 4096> buffer;
std::size_t bufferStart = 0;
std::size_t bufferEnd = 0;
bool ended = false;
int failedErrno = 0;

// The wake-up: a pipe of the run's own, written by inputWakeUp, read by the wait. Made at the first
// wait, after the start-up has given descriptors 0 to 2 their files.
int wakeRead = -1;
int wakeWrite = -1;

void makeWakeUp() {
  if (wakeRead >= 0)
    return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    return;  // without it a redraw waits for the next key
  wakeRead = ends[0];
  wakeWrite = ends[1];
}

void drainWakeUp() {
  char bytes[64];
  while (::read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

enum class Kind { unknown, terminal, device, other };
Kind kind = Kind::unknown;

Kind inputKind() {
  if (kind == Kind::unknown) {
    struct stat st {};
    if (::isatty(STDIN_FILENO))
      kind = Kind::terminal;
    else if (::fstat(STDIN_FILENO, &st) == 0 && S_ISCHR(st.st_mode))
      kind = Kind::device;
    else
      kind = Kind::other;
  }
  return kind;
}

// -- The terminal ---------------------------------------------------------------------------------
struct termios found {};
bool haveFound = false;  // `found` holds the settings as the run found them
bool raw = false;

// -- The graphics screen --------------------------------------------------------------------------
// Set and read from signal handlers as well as from the run.
volatile sig_atomic_t graphicsScreen = 0;  // the alternate screen is on
volatile sig_atomic_t graphicsScreenLost = 0;

// The mouse reports: clicks and motion with a button held (1002), as SGR sequences (1006).
volatile sig_atomic_t pointerReports = 0;
constexpr char pointerOn[] = "\x1b[?1002h\x1b[?1006h";
constexpr char pointerOff[] = "\x1b[?1006l\x1b[?1002l";

void stopPointerReports() {
  if (pointerReports) {
    pointerReports = 0;
    writeAll(STDOUT_FILENO, pointerOff, sizeof pointerOff - 1);
  }
}

// Alternate screen on, cursor hidden; and the other way round, after breaking off whatever sequence
// a signal may have cut short (CAN) and with the colours as they were.
constexpr char graphicsScreenOn[] = "\x1b[?1049h\x1b[?25l";
constexpr char graphicsScreenOff[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";

// Back to the normal screen; safe in a signal handler.
void leaveGraphicsScreen() {
  if (graphicsScreen) {
    graphicsScreen = 0;
    writeAll(STDOUT_FILENO, graphicsScreenOff, sizeof graphicsScreenOff - 1);
  }
}

struct termios rawSettings {};

void catchSignal(int sig, void (*handler)(int)) {
  struct sigaction old {};
  // Leave alone a signal that someone chose to ignore (nohup, a shell's background job).
  if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
    return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
}

// Ctrl-Z: the shell gets its terminal back as it was while the run is stopped, and the keys are
// raw again when it goes on.
void onSuspend(int) {
  int savedErrno = errno;
  bool wasRaw = raw;
  bool wasGraphics = graphicsScreen != 0;
  bool wasPointer = pointerReports != 0;
  stopPointerReports();
  leaveGraphicsScreen();
  ::tcsetattr(STDIN_FILENO, TCSANOW, &found);
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  ::raise(SIGTSTP);  // stops here until the shell continues the run
  catchSignal(SIGTSTP, onSuspend);
  if (wasRaw)
    ::tcsetattr(STDIN_FILENO, TCSANOW, &rawSettings);
  if (wasGraphics) {
    // As terminalGraphicsScreenOn does, but a stopped terminal is left to the run to find out: a
    // signal handler does not end the run.
    graphicsScreen = 1;
    writeAll(STDOUT_FILENO, graphicsScreenOn, sizeof graphicsScreenOn - 1);
    graphicsScreenLost = 1;
    inputWakeUp();  // the picture is drawn anew at once, not at the next key
  }
  if (wasPointer) {
    pointerReports = 1;
    writeAll(STDOUT_FILENO, pointerOn, sizeof pointerOn - 1);
  }
  errno = savedErrno;
}

void takeSettings() {
  if (haveFound)
    return;
  if (::tcgetattr(STDIN_FILENO, &found) != 0)
    return;
  haveFound = true;
  // A signal that ends the run (Ctrl-C, Ctrl-\, kill, a crash) must not leave the terminal without
  // echo: the run-time calls this hook before the signal ends the process.
  runtimeOnStop(terminalRestore, StopHook::signalSafe);
  catchSignal(SIGTSTP, onSuspend);
}

}  // namespace

bool inputIsTerminal() {
  return inputKind() == Kind::terminal;
}

bool inputIsDevice() {
  return inputKind() != Kind::other;
}

int inputErrno() {
  return failedErrno;
}

void inputUnget() {
  if (bufferStart > 0)
    --bufferStart;
}

bool inputBuffered() {
  return bufferStart < bufferEnd;
}

int inputNext(int waitMs) {
  if (bufferStart < bufferEnd)
    return buffer[bufferStart++];
  if (ended)
    return inputEnd;
  if (waitMs != 0)
    makeWakeUp();
  for (;;) {
    struct pollfd pfd[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    int ready = ::poll(pfd, wakeRead >= 0 ? 2 : 1, waitMs);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0)
      return inputNothing;
    if (wakeRead >= 0 && (pfd[1].revents & POLLIN) != 0) {
      drainWakeUp();
      if ((pfd[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
        return inputNothing;
    }
    // Anything else (readable, hung up, a poll failure) is settled by the read itself.
    ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n > 0) {
      bufferStart = 1;
      bufferEnd = static_cast<std::size_t>(n);
      return buffer[0];
    }
    if (n == 0) {
      ended = true;
      return inputEnd;
    }
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return inputNothing;
    failedErrno = errno;
    ended = true;
    return inputFailed;
  }
}

int inputWakeFd() {
  makeWakeUp();
  return wakeRead;
}

void inputClearWakeUp() {
  if (wakeRead >= 0)
    drainWakeUp();
}

void inputWakeUp() {
  if (wakeWrite >= 0) {
    int savedErrno = errno;
    char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(wakeWrite, &byte, 1);  // full: a wake-up waits
    errno = savedErrno;
  }
}

void terminalRaw() {
  if (raw || !inputIsTerminal())
    return;
  takeSettings();
  if (!haveFound)
    return;
  struct termios t = found;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
  // Enter gives its CR as it is; Ctrl-S and Ctrl-Q are keys like the others.
  t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  // TCSANOW: keys typed before the switch stay in the queue and are read as keys.
  rawSettings = t;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0)
    raw = true;
}

void terminalCooked() {
  if (raw)
    terminalRestore();
}

void terminalPointerReports(bool on) {
  if (!on) {
    stopPointerReports();
    return;
  }
  if (pointerReports || !inputIsTerminal() || !::isatty(STDOUT_FILENO))
    return;
  runtimeOnStop(terminalRestore, StopHook::signalSafe);
  pointerReports = 1;
  terminalWrite(pointerOn, sizeof pointerOn - 1);
}

void terminalRestore() {
  stopPointerReports();
  leaveGraphicsScreen();
  if (!haveFound)
    return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &found);
  raw = false;
}

void terminalWrite(const char* data, std::size_t size) {
  if (writeAll(STDOUT_FILENO, data, size) != EAGAIN)
    return;
  warnUser("the terminal has taken no output for five seconds; ending the run");
  runError(portWriteErrorCode(EAGAIN, portIsDevice(STDOUT_FILENO)));
}

void terminalGraphicsScreenOn() {
  if (graphicsScreen)
    return;
  // Every end of the run gives the normal screen back, also where the settings were never taken.
  runtimeOnStop(terminalRestore, StopHook::signalSafe);
  graphicsScreen = 1;
  terminalWrite(graphicsScreenOn, sizeof graphicsScreenOn - 1);
}

void terminalGraphicsScreenOff() {
  leaveGraphicsScreen();
}

bool terminalGraphicsScreenLost() {
  if (!graphicsScreenLost)
    return false;
  graphicsScreenLost = 0;
  return true;
}
