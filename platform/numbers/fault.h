// How a fault of the arithmetic ends the run: through a hook that the run-time installs, so that
// the numbers know nothing of how the run reports and ends.
#pragma once

// Ends the run with the code (200 division by zero, 205 overflow, 207 invalid operation) reported
// at the code address given; it does not return.
using RealFaultHook = void (*)(int code, const void* address);

// Installs the hook every fault of the arithmetic ends through. Until one is installed, a fault
// ends the process with the code as its exit status and nothing written.
void realSetFaultHook(RealFaultHook hook);

// Ends the run through the hook, at the given address.
[[noreturn]] void realFaultAt(int code, const void* address);

// Ends the run through the hook, at the caller's call.
[[noreturn, gnu::noinline]] void realFault(int code);
