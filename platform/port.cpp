// The plot channel's operating-system side.
#include "platform/port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/settings.h"

namespace {

constexpr int pathNotFound = 3;
constexpr int tooManyOpenFiles = 4;
constexpr int accessDenied = 5;
constexpr int diskFull = 101;
constexpr int outOfPaper = 159;
constexpr int writeFault = 160;
constexpr int generalFailure = 162;

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

// The path behind a port name, and whether it is the built-in default (not named by the user).
struct PortPath {
  std::string path;
  bool isDefault = false;
};

bool portPath(std::string_view name, PortPath& out) {
  const char* variable = nullptr;
  const char* fallback = nullptr;
  if (sameNameIgnoringCase(name, "COM1")) {
    variable = "SCHNITT_COM1";
    fallback = "/dev/ttyS0";
  } else if (sameNameIgnoringCase(name, "Lpt1")) {
    variable = "SCHNITT_LPT1";
    fallback = "/dev/lp0";
  } else {
    return false;
  }
  const char* set = portSetting(variable);
  if (set != nullptr && *set != '\0') {
    out = PortPath{set, false};
  } else {
    out = PortPath{fallback, true};
  }
  return true;
}

// A FIFO or a terminal without carrier would hold a blocking open until a reader or the carrier
// comes; such names are opened without waiting, and the descriptor is made blocking afterwards.
bool opensWithoutWaiting(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

PortOpened openedFd(int fd) {
  PortOpened result;
  result.fd = fd;
  result.device = portIsDevice(fd);
  return result;
}

PortOpened failedOpen(int code) {
  PortOpened result;
  result.error = code;
  return result;
}

}  // namespace

int portOpenErrorCode(int err, bool device) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return pathNotFound;
    case EMFILE:
    case ENFILE:
      return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return accessDenied;
    case ENXIO:
    case ENODEV:
    case EIO:
      return portNotReady;  // only a device (or a FIFO without a reader) answers so
    default:
      return device ? generalFailure : accessDenied;
  }
}

bool portIsDevice(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

int portWriteErrorCode(int err, bool device) {
  if (!device)
    return diskFull;  // a file that takes fewer bytes than asked has lost them
  switch (err) {
    case EAGAIN:
    case EBUSY:
    case ENXIO:
    case ENODEV:
      return portNotReady;
    case ENOSPC:
      return outOfPaper;
    case EIO:
    case EPIPE:
      return writeFault;
    default:
      return generalFailure;
  }
}

PortOpened portOpen(std::string_view name) {
  if (name.empty()) {
    // Standard output as the channel: a duplicate, so that closing the channel leaves the
    // program's own standard output open.
    int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
      return failedOpen(portOpenErrorCode(errno, false));
    return openedFd(fd);
  }

  PortPath port;
  bool isPort = portPath(name, port);
  std::string path = isPort ? port.path : std::string(name);

  int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_TRUNC;
  // The built-in port paths are devices or nothing: a missing one is never created as a file.
  if (!(isPort && port.isDefault))
    flags |= O_CREAT;
  bool noWait = opensWithoutWaiting(path);
  if (noWait)
    flags |= O_NONBLOCK;

  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    int err = errno;
    if (isPort && port.isDefault && err == ENOENT) {
      // The port exists but nothing is attached to it: the open succeeds, and the first byte
      // that must reach the device finds it not ready.
      PortOpened result;
      result.device = true;
      result.nothingAttached = true;
      return result;
    }
    struct stat st {};
    bool device = isPort || (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode));
    return failedOpen(portOpenErrorCode(err, device));
  }
  if (noWait) {
    int current = ::fcntl(fd, F_GETFL);
    if (current < 0 || ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK) < 0) {
      int err = errno;
      ::close(fd);
      return failedOpen(portOpenErrorCode(err, true));
    }
  }
  return openedFd(fd);
}

int portWrite(int fd, bool device, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return portWriteErrorCode(errno, device);
    }
    if (n == 0)
      return device ? generalFailure : diskFull;
    // A file that stores fewer bytes than asked is full; a device may take a write in pieces.
    if (!device && static_cast<std::size_t>(n) < size)
      return diskFull;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int portClose(int fd, bool device) {
  if (fd < 0)
    return 0;
  if (::close(fd) == 0)
    return 0;
  // EINTR leaves the descriptor closed on Linux and loses nothing.
  if (errno == EINTR)
    return 0;
  return portWriteErrorCode(errno, device);
}
