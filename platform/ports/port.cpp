// The plot channel's operating-system side.
#include "platform/ports/port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/runtime/output_file.h"
#include "platform/runtime/runtime.h"  // warnUser
#include "platform/runtime/settings.h"

namespace {

using iocode::diskFull;
using iocode::generalFailure;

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

// A default port device that fails to open although the machine is in order: missing, not this
// user's to use (outside the group lp), held by another program, without its hardware, or short of
// memory for the moment. All of them are a port with nothing attached, which only a write has to
// find out; only a run out of descriptors is told at the open, as any other open is.
bool defaultPortUnreachable(int err) {
  return err != EMFILE && err != ENFILE;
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

PortOpened portOpen(std::string_view name) {
  if (name.empty()) {
    // Standard output as the channel: a duplicate, so that closing the channel leaves the
    // program's own standard output open.
    int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
      return failedOpen(portOpenErrorCode(errno, false));
    PortOpened opened = openedFd(fd);
    opened.path = "standard output";
    return opened;
  }

  PortPath port;
  bool isPort = portPath(name, port);
  std::string path = isPort ? port.path : std::string(name);

  // The path is opened by the rules of every file the run writes at a user's path: a link another
  // user planted in a shared sticky folder is not followed, and one of the run's own descriptors
  // (/dev/stdout) is written through at its offset, never emptied. A file behind a port name
  // (SCHNITT_LPT1 left set in a profile) is emptied only when the port is written to: a run with
  // the plotter copy off never writes, and must not lose the file. The built-in port paths are
  // devices or nothing: a missing one is never created as a file. A FIFO or a device stays
  // non-blocking: portWrite waits for it itself, so that it can tell the user when a plotter keeps
  // it waiting.
  OutputOpen how;
  how.create = !(isPort && port.isDefault);
  how.truncate = !isPort;
  how.blocking = false;
  OutputStream stream;
  do
    stream = openOutputStream(path, how);
  while (!stream.ok() && stream.error == EINTR);  // a device's open a signal interrupted
  if (!stream.ok()) {
    int err = stream.error;
    if (isPort && port.isDefault && defaultPortUnreachable(err)) {
      // Nothing this user can reach is attached to the port: the open succeeds, and the first
      // byte that must reach the device finds it not ready, or the open's reason.
      PortOpened result;
      result.device = true;
      result.nothingAttached = true;
      result.notAttachedCode = err == ENOENT ? portNotReady : portOpenErrorCode(err, true);
      return result;
    }
    struct stat st {};
    bool device = isPort || (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode));
    return failedOpen(portOpenErrorCode(err, device));
  }
  // A regular file, as the open found it, is no device and has the size the open saw.
  PortOpened opened;
  opened.fd = stream.fd;
  opened.device = stream.kind != OutputKind::file && portIsDevice(stream.fd);
  if (isPort && stream.kind == OutputKind::file)
    opened.emptyAtFirstWrite = stream.size > 0;
  opened.path = path;
  return opened;
}

int portEmptyFile(int fd) {
  while (::ftruncate(fd, 0) != 0) {
    if (errno != EINTR)
      return portWriteErrorCode(errno, false);
  }
  return 0;
}

int portWrite(int fd, bool device, const std::uint8_t* data, std::size_t size,
              std::string_view path) {
  using Clock = std::chrono::steady_clock;
  constexpr auto patience = std::chrono::seconds(2);
  static std::string toldFor;  // the path whose waiting was told last: told once, not every time
  Clock::time_point waitingSince{};
  bool waiting = false;
  int fruitless = 0;  // wake-ups after which the device still took nothing
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        return portWriteErrorCode(errno, device);
      // The device takes nothing for now: wait until it says it can take more.
      if (!waiting) {
        waiting = true;
        waitingSince = Clock::now();
      }
      int waitMs = -1;
      if (toldFor != path) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waitingSince + patience -
                                                                          Clock::now())
                        .count();
        if (left <= 0) {
          toldFor = std::string(path);
          warnUser("waiting for the plotter on " + toldFor);
        } else {
          waitMs = static_cast<int>(left);
        }
      }
      // A driver that says it is ready and then takes nothing would make this a busy loop: after
      // such a wake-up it is looked at again only after a short rest.
      if (fruitless > 0)
        ::poll(nullptr, 0, fruitless < 10 ? 1 : 20);
      struct pollfd pfd {
        fd, POLLOUT, 0
      };
      int ready = ::poll(&pfd, 1, waitMs);
      if (ready < 0 && errno != EINTR)
        return portWriteErrorCode(errno, device);
      if (ready > 0)
        ++fruitless;
      continue;
    }
    fruitless = 0;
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
