// Standard streams a test holds the other end of: a pipe, and a pseudo terminal (a character
// device, with a terminal's settings and echo).
#pragma once

#include <termios.h>

#include <string>

namespace testsupport {

// A pipe; the test writes to one end while a child reads the other as its standard input.
class Pipe {
 public:
  Pipe();  // both ends open; ok() tells whether the pipe could be made
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  bool write(const std::string& bytes);  // all of them; false when the pipe took fewer
  void closeRead();                      // nothing when it is closed already
  void closeWrite();                     // the reader sees the end once no child holds it either
  // Bytes written and not read yet.
  int unread() const;

 private:
  int fds_[2] = {-1, -1};
};

// A pseudo terminal: the slave for the child, the master on which the test types and sees what
// the terminal shows.
class Pty {
 public:
  Pty() = default;
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Opens both sides and keeps the slave's settings as found; false with the reason in `why`.
  bool open(std::string& why);

  bool resize(unsigned short columns, unsigned short rows);  // the terminal's size in cells
  bool type(const std::string& bytes);  // as typed on the keyboard; false when not all were taken
  // What the terminal has shown since the last look (echo, the child's output), waiting at most
  // waitMs for each further piece.
  std::string shown(int waitMs = 50);
  termios settings() const;  // the slave's settings now

  int master = -1;
  int slave = -1;
  termios found{};  // the settings as open found them
};

// Whether two terminal settings are the same in every mode flag and control character (what raw
// mode, echo and any restoring of them touch); the line speeds are not compared.
bool sameSettings(const termios& a, const termios& b);

}  // namespace testsupport
