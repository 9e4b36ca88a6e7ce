// Pipes and pseudo terminals.
#include "tests/support/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>  // FIONREAD, TIOCSWINSZ
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace testsupport {

Pipe::Pipe() {
  // Close-on-exec keeps a started program from inheriting an end by accident; a stray copy of the
  // write end would keep the reader from ever seeing the end.
  if (::pipe2(fds_, O_CLOEXEC) != 0)
    fds_[0] = fds_[1] = -1;
}

Pipe::~Pipe() {
  closeRead();
  closeWrite();
}

bool Pipe::write(const std::string& bytes) {
  return fds_[1] >= 0 &&
         ::write(fds_[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void Pipe::closeRead() {
  if (fds_[0] >= 0)
    ::close(fds_[0]);
  // The -1 keeps the destructor from closing the same number again after the system has given it
  // to another file.
  fds_[0] = -1;
}

void Pipe::closeWrite() {
  if (fds_[1] >= 0)
    ::close(fds_[1]);
  fds_[1] = -1;
}

int Pipe::unread() const {
  int n = 0;
  // On Linux either end of a pipe answers FIONREAD, so the count is still available after
  // closeRead as long as the write end is open.
  const int fd = fds_[0] >= 0 ? fds_[0] : fds_[1];
  return fd >= 0 && ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

Pty::~Pty() {
  if (slave >= 0)
    ::close(slave);
  if (master >= 0)
    ::close(master);
}

bool Pty::resize(unsigned short columns, unsigned short rows) {
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  return ::ioctl(slave, TIOCSWINSZ, &size) == 0;
}

bool Pty::open(std::string& why) {
  // O_NOCTTY, here and for the slave, keeps the new terminal from becoming the controlling
  // terminal of the test process.
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    why = std::string("no pseudo terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ::ptsname(master);
  slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (slave < 0) {
    why = std::string("cannot open the terminal side: ") + std::strerror(errno);
    return false;
  }
  ::tcgetattr(slave, &found);
  return true;
}

bool Pty::type(const std::string& bytes) {
  return ::write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string Pty::shown(int waitMs) {
  std::string text;
  pollfd pfd{master, POLLIN, 0};
  char buffer[1024];
  // The wait starts afresh for each piece: with 50 ms, output that arrives every 30 ms keeps the
  // loop running, and the call returns after the first 50 ms of silence.
  while (::poll(&pfd, 1, waitMs) > 0) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

termios Pty::settings() const {
  termios t{};
  ::tcgetattr(slave, &t);
  return t;
}

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace testsupport
