// A test program's own openat, in front of the C library's for every call the program's code makes
// (the platform's code is linked into the test program): a test can make an open fail as the
// system would, and every other open goes to the system as it is. Include this header in exactly
// one source file of a test program: it defines the function.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>

namespace testsupport {

// Given an open's path and flags: the errno it fails with, or 0 for the system's own open. Unset:
// every open is the system's.
inline std::atomic<int (*)(const char* path, int flags)> openatFault{nullptr};

}  // namespace testsupport

extern "C" int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned));
    va_end(arguments);
  }
  if (auto fault = testsupport::openatFault.load(); fault != nullptr) {
    if (int error = fault(path, flags); error != 0) {
      errno = error;
      return -1;
    }
  }
  return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
}
