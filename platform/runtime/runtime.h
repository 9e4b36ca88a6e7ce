// Run-time start-up and the one way the run ends on an error.
#pragma once

#include <signal.h>  // sigset_t: the signal mask put back after a library call

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/numbers/real.h"

// Before anything opens a file, opens each closed standard descriptor (0, 1, 2) on /dev/null, so
// that no channel or picture ever lands on one of them. Then arms the floating-point unit (64-bit
// significand, round to nearest, division by zero, overflow and invalid operation trapping),
// installs the trap handler, ignores SIGPIPE and SIGXFSZ (a reader gone away or a file-size limit
// is a failed write, reported like any other) and catches every other signal that would end the
// process: the signal-safe stop hooks run, then the signal ends the process by its default action.
void runtimeStart();

// Raises a pending floating-point fault now. Called before every output so that a faulty result
// stops the run before anything is drawn or written from it.
inline void fpuWait() {
  realWait();
}

// Ends the run: runs the stop hooks, writes "Runtime error NNN at SSSS:OOOO." CR LF to standard
// output and exits with the code. The location is the caller's return address.
[[noreturn]] void runError(int code);

// As runError, with the code location given.
[[noreturn]] void runErrorAt(int code, const void* address);

// Ends the run with an exit status and no report, after the stop hooks.
[[noreturn]] void runHalt(int status);

// Ends the run with an exit status after the stop hooks, with one line of the run-time's own on
// standard output that says why (a run-time error's report, "Graphics not initialised"), or what
// the report writer makes of it.
[[noreturn]] void runHaltWithReport(int status, std::string_view line);

// Who writes the line of a run that ends with a report in its place, for a program whose standard
// output must stay in a form of its own (one JSON object): called once, after the stop hooks, with
// the status and the line (CR LF and all); it writes to standard output itself. The line is written
// as it is when none is set.
void runtimeOnReport(void (*writer)(int status, std::string_view line));

// The page's module (an emscripten build) runs the program's run again and again in one process,
// which must live on: each end above (runError, runErrorAt, runHalt) throws this there in place of
// ending the process, once the stop hooks have run and the report line is written, and the
// module's entry catches it. Every other build ends the process.
struct RunEnded {
  int status;
};

// How a run-time error ended a step run by runContained: its code and its report line, as the run
// would have written it (without the CR LF).
struct ContainedStop {
  int code = 0;
  std::string report;
};

// Runs step(context) so that a run-time error inside it (a fault of the arithmetic, an x87 trap,
// runError) ends the step instead of the run: no stop hook runs, nothing is written, and `stop`
// gets the error's code and report line. The floating-point unit is armed again afterwards.
// Returns true when the step ran through. A fault of the software arithmetic and runError unwind
// the step as an exception does; an x87 trap, which arrives as a signal, jumps out of it without
// its destructors, so a step keeps nothing on the heap across its arithmetic that could trap. A
// step must not call runContained itself, nor end the run on purpose (runHalt) inside.
bool runContained(void (*step)(void* context), void* context, ContainedStop& stop);

// What a stop hook may be called from.
enum class StopHook {
  ordinary,    // every end of the run through the run-time (exit, runError, runHalt, a trap)
  signalSafe,  // those and a signal that ends the process: only async-signal-safe calls inside
};

// Registers a hook that every end of the run calls, normal or not, newest first: restoring the
// terminal, closing the window. Hooks must be safe to run from the trap handler. A signal that ends
// the process (Ctrl-C, kill, a crash) may come at any point of the run, so it calls only the hooks
// registered as signal-safe (restoring the terminal's settings and screen), newest first.
// A hook registered again stays where it was and runs once (signal-safe if it was ever registered
// so). More hooks than the run-time holds (eight) is a fault of the program: it says so on
// standard error and aborts.
void runtimeOnStop(void (*hook)(), StopHook kind = StopHook::ordinary);

// "SSSS:OOOO" for a code address: its offset into the module that holds it, upper-case hex.
std::string runtimeLocation(const void* address);

// The exact report line for a code and location, CR LF included.
std::string runtimeReport(int code, const void* address);

// Writes the bytes to the descriptor as far as it takes them, going on after a write a signal
// interrupted. A descriptor left non-blocking (a terminal shared with a program that set it so) is
// waited for while it takes nothing for now; one that takes nothing for five seconds has stopped:
// EAGAIN, and later writes to the same file give up at once. 0 when all were written; else the
// errno of the write that failed, ENOSPC for one that took nothing, and nothing more is written.
// Safe in a signal handler.
int writeAll(int fd, const char* data, std::size_t size);

// A value from outside (an argument, a setting, a path) as it may stand in one line of a message:
// control bytes become \xNN, so that a terminal shows them instead of acting on them: C0 and DEL,
// C1 as a byte (0x80..0x9F, which an 8-bit terminal acts on) and C1 in UTF-8 (C2 80..C2 9F, both
// bytes shown). In a UTF-8 locale a well-formed character of more bytes stays whole, whatever
// bytes it holds; elsewhere every byte from 0x80 to 0x9F is shown.
std::string shownValue(std::string_view value);

// True when the locale of the character type (LC_ALL, LC_CTYPE, LANG: the first set) names UTF-8
// as its character set, as a terminal started in it reads its bytes.
bool localeIsUtf8();

// One line on standard error for the user, "schnitt: " and the text: what went wrong beside the
// run's own output, which stays as it is. The text is shown as shownValue shows it, so a value in
// it (an environment variable, a path) cannot act on the terminal nor break the line.
void warnUser(std::string_view text);

// Around a call into a library that runs its own arithmetic and starts threads of its own (libchafa
// and GLib): the threads start with the control word and the signal mask of the thread that calls
// it, so it runs with the floating-point traps masked and every signal blocked; each signal is then
// taken by the run's own thread and none interrupts a worker halfway. The run's own word and mask
// are put back afterwards, with nothing pending from the library's work. A library that only loads
// a control word of its own is called under KeepRealControl instead.
class InLibrary {
 public:
  InLibrary();
  ~InLibrary();
  InLibrary(const InLibrary&) = delete;
  InLibrary& operator=(const InLibrary&) = delete;

 private:
  MaskRealTraps masked_;
  sigset_t mask_{};
};
