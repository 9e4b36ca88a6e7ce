// Run-time start-up and the one way the run ends on an error.
#pragma once

#include <cstdint>
#include <string>

// Arms the floating-point unit (64-bit significand, round to nearest, division by zero, overflow
// and invalid operation trapping), installs the trap handler and ignores SIGPIPE.
void runtimeStart();

// Raises a pending x87 fault now. Called before every output so that a faulty result stops the
// run before anything is drawn or written from it.
inline void fpuWait() {
  asm volatile("fwait" ::: "memory");
}

// Ends the run: runs the stop hooks, writes "Runtime error NNN at SSSS:OOOO." CR LF to standard
// output and exits with the code. The location is the caller's return address.
[[noreturn]] void runError(int code);

// As runError, with the code location given.
[[noreturn]] void runErrorAt(int code, const void* address);

// Ends the run with an exit status and no report, after the stop hooks.
[[noreturn]] void runHalt(int status);

// Registers a hook that every end of the run calls, normal or not, newest first: restoring the
// terminal, closing the window. Hooks must be safe to run from the trap handler.
void runtimeOnStop(void (*hook)());

// "SSSS:OOOO" for a code address: its offset into the module that holds it, upper-case hex.
std::string runtimeLocation(const void* address);

// The exact report line for a code and location, CR LF included.
std::string runtimeReport(int code, const void* address);
