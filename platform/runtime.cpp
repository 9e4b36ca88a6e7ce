// Run-time start-up, the floating-point trap and the run-time error report.
#include "platform/runtime.h"

#include <dlfcn.h>  // dladdr: the module a code address lies in, for the report's location
#include <signal.h>
#include <ucontext.h>  // the trapping x87 instruction's address in the signal context
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

// 64-bit significand, round to nearest; invalid operation, division by zero and overflow unmasked
// (bits 0, 2, 3 clear); denormal, underflow and precision masked.
constexpr std::uint16_t armedControlWord = 0x0372;
constexpr std::uint16_t quietControlWord = 0x037F;

std::array<void (*)(), 8> stopHooks{};
int stopHookCount = 0;
bool stopping = false;

void runStopHooks() {
  if (stopping)
    return;  // a hook that fails must not loop back into the hooks
  stopping = true;
  while (stopHookCount > 0)
    stopHooks[--stopHookCount]();
}

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0)
      return;  // nothing more can be said
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void quietFpu() {
  std::uint16_t cw = quietControlWord;
  asm volatile("fnclex\n\tfldcw %0" : : "m"(cw));
}

[[noreturn]] void stopWithReport(int code, const void* address) {
  quietFpu();
  runStopHooks();
  std::fflush(stdout);
  std::string line = runtimeReport(code, address);
  writeAll(STDOUT_FILENO, line.data(), line.size());
  ::_exit(code);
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

void onFloatingPointTrap(int, siginfo_t* info, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  const void* address = nullptr;
  // An x87 fault is reported at the next x87 instruction; the one that faulted is recorded in the
  // saved x87 state. An integer division faults where it stands.
  if (info->si_code != FPE_INTDIV && info->si_code != FPE_INTOVF && uc->uc_mcontext.fpregs &&
      uc->uc_mcontext.fpregs->rip != 0) {
    address = reinterpret_cast<const void*>(uc->uc_mcontext.fpregs->rip);
  } else {
    address = reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
  }
  stopWithReport(codeOfTrap(info->si_code), address);
}

}  // namespace

void runtimeStart() {
  std::uint16_t cw = armedControlWord;
  asm volatile("fnclex\n\tfldcw %0" : : "m"(cw));

  struct sigaction action {};
  action.sa_sigaction = onFloatingPointTrap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);

  // A reader that goes away is a write fault, not a silent death.
  signal(SIGPIPE, SIG_IGN);

  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    atExitRegistered = true;
    std::atexit(runStopHooks);
  }
}

void runtimeOnStop(void (*hook)()) {
  if (stopHookCount < static_cast<int>(stopHooks.size()))
    stopHooks[stopHookCount++] = hook;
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

void runErrorAt(int code, const void* address) {
  stopWithReport(code, address);
}

void runError(int code) {
  // The call instruction itself, so that addr2line names the line that failed.
  stopWithReport(code, static_cast<const char*>(__builtin_return_address(0)) - 1);
}

void runHalt(int status) {
  quietFpu();
  runStopHooks();
  std::fflush(stdout);
  ::_exit(status);
}
