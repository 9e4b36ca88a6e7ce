// The keyboard and the console on real pipes, files and pseudo terminals, each run in a child
// process whose standard input and output are the ends under test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>  // openpty: a terminal of our own
#include <signal.h>
#include <sys/resource.h>  // RLIMIT_FSIZE: a file that may not grow
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// A child process with the given standard input running `body` after the platform start-up; its
// standard output is a pipe that the test reads as it goes (or the given descriptor).
class Child {
 public:
  template <typename Body>
  Child(int input, Body body, int output = -1) {
    int fds[2] = {-1, -1};
    if (output < 0 && pipe(fds) != 0)
      return;
    std::fflush(nullptr);  // what this process still holds in its buffers must not come out twice
    pid_ = fork();
    if (pid_ == 0) {
      alarm(10);  // a child that hangs dies instead of the test
      dup2(input, STDIN_FILENO);
      dup2(output < 0 ? fds[1] : output, STDOUT_FILENO);
      for (int fd = 3; fd < 256; ++fd)
        close(fd);
      platformStart();
      body();
      runHalt(0);
    }
    if (output < 0) {
      close(fds[1]);
      out_ = fds[0];
    }
  }

  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
      close(out_);
  }

  pid_t pid() const { return pid_; }

  // Reads the child's output until it holds `text`; false after a few seconds without it.
  bool waitFor(const std::string& text) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (output.find(text) == std::string::npos) {
      if (Clock::now() > deadline || !readSome(100))
        return output.find(text) != std::string::npos;
    }
    return true;
  }

  // Reads the rest of the output and waits for the end: the exit status, or 128 + the signal.
  int finish() {
    while (readSome(5000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string output;

 private:
  bool readSome(int waitMs) {
    if (out_ < 0)
      return false;
    pollfd pfd{out_, POLLIN, 0};
    if (poll(&pfd, 1, waitMs) <= 0)
      return false;
    char buffer[4096];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0)
      return false;
    output.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
};

void say(const std::string& text) {
  conWrite(text);
}

// Reads `count` key codes and says them as numbers, each followed by a blank.
void readCodes(int count) {
  for (int i = 0; i < count; ++i)
    say(std::to_string(keyRead()) + " ");
}

// The keyboard's emptying and one-key wait, as the end of a plot does it; says how many codes it
// threw away and which key ended the wait.
void waitForKey() {
  int thrown = 0;
  while (keyWaiting()) {
    keyRead();
    ++thrown;
  }
  say("emptied " + std::to_string(thrown) + "\n");
  while (!keyWaiting()) {
  }
  say("key " + std::to_string(keyRead()) + "\n");
}

// A pipe whose write end the test holds; the read end becomes the child's standard input.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeRead() {
    if (fds[0] >= 0)
      close(fds[0]);
    fds[0] = -1;
  }
  void closeWrite() {
    if (fds[1] >= 0)
      close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// A pseudo terminal: the child gets the slave, the test types on the master.
struct Terminal {
  Terminal() {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    tcgetattr(slave, &found);
  }
  ~Terminal() {
    close(master);
    close(slave);
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  termios now() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  // Whatever the terminal has shown since the last look (echo, the child's output).
  std::string shown() {
    std::string text;
    pollfd pfd{master, POLLIN, 0};
    char buffer[1024];
    while (poll(&pfd, 1, 50) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0)
        break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  int master = -1;
  int slave = -1;
  termios found{};
};

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// -- Keys from a pipe -----------------------------------------------------------------------------

TEST(KeysFromPipe, EveryByteIsACodeAndTheEndIsOneMore) {
  Pipe in;
  // ESC [ A is three keys here and DEL stays 127: only a terminal sends escape sequences and
  // DEL for its Backspace.
  in.write(std::string("a\r\x1b[A\0\x7f\xff", 8));
  in.closeWrite();
  Child child(in.fds[0], [] { readCodes(9); });
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.output, "97 13 27 91 65 0 127 255 26 ");
}

TEST(KeysFromPipe, EmptyingThrowsAwayWhatWaitsAndTheNextKeyEndsTheWait) {
  Pipe in;
  in.write("xyz");
  Child child(in.fds[0], [] {
    waitForKey();
    say("done\n");
  });
  ASSERT_TRUE(child.waitFor("emptied 3\n")) << child.output;
  in.write("k");
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.output, "emptied 3\nkey 107\ndone\n");
}

TEST(KeysFromPipe, NoWaitHangsAfterTheEndOfInput) {
  int devNull = open("/dev/null", O_RDONLY);
  Child child(devNull, [] {
    for (int i = 0; i < 3; ++i)
      waitForKey();
    readCodes(2);
  });
  close(devNull);
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.output, "emptied 1\nkey 26\nemptied 0\nkey 26\nemptied 0\nkey 26\n26 26 ");
}

// -- Keys from a terminal -------------------------------------------------------------------------

struct SequenceCase {
  const char* typed;
  const char* codes;
};

TEST(KeysFromTerminal, SequencesOfKeysWithoutACharacterGiveZeroAndTheScanCode) {
  const SequenceCase cases[] = {
      {"a", "97 "},
      {"\r", "13 "},                 // Enter, not turned into a line feed
      {"\x7f", "8 "},                // Backspace, which a terminal sends as DEL
      {"\x1b[A", "0 72 "},           // up
      {"\x1b[B", "0 80 "},           // down
      {"\x1b[D", "0 75 "},           // left
      {"\x1bOC", "0 77 "},           // right, application mode
      {"\x1b[1;5C", "0 77 "},        // right with Ctrl: the key is the same
      {"\x1b[H", "0 71 "},           // home
      {"\x1b[4~", "0 79 "},          // end
      {"\x1b[5~", "0 73 "},          // page up
      {"\x1b[3~", "0 83 "},          // delete
      {"\x1bOP", "0 59 "},           // F1
      {"\x1b[15~", "0 63 "},         // F5
      {"\x1b[21~", "0 68 "},         // F10
      {"\x1b[[A", "0 59 "},          // F1 of the Linux console
      {"\x1b[99999999999~", "27 "},  // a number no key has
  };
  std::string typed;
  std::string expected;
  for (const SequenceCase& c : cases) {
    typed += c.typed;
    expected += c.codes;
  }
  int count = 0;
  for (char ch : expected)
    count += ch == ' ';
  Terminal term;
  Child child(term.slave, [count] {
    keyWaiting();
    say("raw\n");
    readCodes(count);
  });
  ASSERT_TRUE(child.waitFor("raw\n"));
  term.type(typed);
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.output, "raw\n" + expected);
}

TEST(KeysFromTerminal, ALoneEscIsTheEscKey) {
  Terminal term;
  Child child(term.slave, [] {
    keyWaiting();
    say("raw\n");
    readCodes(2);
  });
  ASSERT_TRUE(child.waitFor("raw\n"));
  term.type("\x1b");
  usleep(150 * 1000);  // longer than a sequence may take
  term.type("[");
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.output, "raw\n27 91 ");
}

// How the child's run ends while it waits for keys on the terminal.
enum class Ending { normal, runtimeError, interrupt };

class TerminalSettings : public testing::TestWithParam<Ending> {};

TEST_P(TerminalSettings, AreRawWhileKeysAreReadAndAsFoundAfterTheRun) {
  Terminal term;
  Ending ending = GetParam();
  Child child(term.slave, [ending] {
    keyWaiting();
    say("raw\n");
    readCodes(1);
    if (ending == Ending::runtimeError)
      runError(162);
    if (ending == Ending::interrupt)
      keyRead();  // waits until the signal comes
  });
  ASSERT_TRUE(child.waitFor("raw\n"));
  termios during = term.now();
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(during.c_lflag & ISIG, 0u) << "Ctrl-C must still interrupt";
  term.type("q");
  ASSERT_TRUE(child.waitFor("113 "));
  EXPECT_EQ(term.shown(), "") << "a key read is not echoed";
  if (ending == Ending::interrupt)
    kill(child.pid(), SIGINT);
  int status = child.finish();
  switch (ending) {
    case Ending::normal:
      EXPECT_EQ(status, 0);
      break;
    case Ending::runtimeError:
      EXPECT_EQ(status, 162);
      EXPECT_NE(child.output.find("Runtime error 162 at "), std::string::npos) << child.output;
      break;
    case Ending::interrupt:
      EXPECT_EQ(status, 128 + SIGINT);
      break;
  }
  EXPECT_TRUE(sameSettings(term.now(), term.found));
}

INSTANTIATE_TEST_SUITE_P(Endings, TerminalSettings,
                         testing::Values(Ending::normal, Ending::runtimeError, Ending::interrupt));

TEST(KeysFromTerminal, ASuspendedRunGivesTheTerminalBackUntilItGoesOn) {
  Terminal term;
  Child child(term.slave, [] {
    // A group of its own under this test's, as a shell's job is: the kernel drops a stop signal
    // to an orphaned process group, and the test may itself run in one.
    setpgid(0, 0);
    keyWaiting();
    say("raw\n");
    readCodes(1);
  });
  ASSERT_TRUE(child.waitFor("raw\n"));
  kill(child.pid(), SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid(), &status, WUNTRACED), child.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(sameSettings(term.now(), term.found)) << "the shell's terminal while stopped";
  kill(child.pid(), SIGCONT);
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while ((term.now().c_lflag & ICANON) != 0 && Clock::now() < deadline)
    usleep(1000);
  EXPECT_EQ(term.now().c_lflag & (ICANON | ECHO), 0u) << "raw again after going on";
  term.type("\r");
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.output, "raw\n13 ");
  EXPECT_TRUE(sameSettings(term.now(), term.found));
}

// -- The console ----------------------------------------------------------------------------------

TEST(Console, WritesExactlyItsTextAndClearsOnlyATerminal) {
  Pipe in;
  Child child(in.fds[0], [] {
    conClear();
    conWriteLine("");
    conWriteLine(" Geben Sie Pfad und Name mit Erweiterung der Plotdatei ein:");
    conWrite(" z.B.: A:\\logar1.dat:   ");
  });
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(
      child.output,
      "\n Geben Sie Pfad und Name mit Erweiterung der Plotdatei ein:\n z.B.: A:\\logar1.dat:   ");

  Terminal term;
  Child onTerminal(
      in.fds[0], [] { conClear(); }, term.slave);
  EXPECT_EQ(onTerminal.finish(), 0);
  EXPECT_EQ(term.shown(), "\x1b[H\x1b[2J");
}

struct LineCase {
  std::string input;
  std::vector<std::string> lines;  // what the reads give, one after the other
};

TEST(Console, ReadLineTakesOneLineOfAtMost255Characters) {
  const std::string x255(255, 'x');
  const LineCase cases[] = {
      {"abc\n", {"abc", ""}},
      {"abc\r\ndef\r\n", {"abc", "def", ""}},
      {"\n\nlast", {"", "", "last", ""}},
      {x255 + "\r\nnext\n", {x255, "next"}},
      {x255 + "yz\r\nnext\n", {x255, "next"}},  // the rest of a long line is skipped
      {std::string(5000, 'y') + "\nnext\n", {std::string(255, 'y'), "next"}},
      {"", {"", ""}},
  };
  for (const LineCase& c : cases) {
    Pipe in;
    in.write(c.input);
    in.closeWrite();
    const std::size_t reads = c.lines.size();
    Child child(in.fds[0], [reads] {
      for (std::size_t i = 0; i < reads; ++i) {
        String255 line = "old";
        conReadLine(line);
        say("[" + line.str() + "]");
      }
    });
    std::string expected;
    for (const std::string& line : c.lines)
      expected += "[" + line + "]";
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(child.output, expected) << "input of " << c.input.size() << " bytes";
  }
}

TEST(Console, LineAndKeysShareStandardInput) {
  Pipe in;
  in.write("plot.dat\nk\x1b");
  in.closeWrite();
  Child child(in.fds[0], [] {
    String255 line;
    conReadLine(line);
    say("[" + line.str() + "] ");
    readCodes(3);
  });
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.output, "[plot.dat] 107 27 26 ");
}

TEST(Console, ReadLineOnATerminalEchoesAndLeavesTheKeysRawAfterwards) {
  Terminal term;
  Child child(term.slave, [] {
    readCodes(1);
    String255 line;
    conReadLine(line);
    say("[" + line.str() + "] ");
    readCodes(1);
  });
  term.type("k");
  ASSERT_TRUE(child.waitFor("107 "));
  // Echo is the terminal's, done as bytes arrive: type the line only once the read has put the
  // terminal back into line mode.
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while ((term.now().c_lflag & ECHO) == 0 && Clock::now() < deadline)
    usleep(1000);
  term.type("typed\n");
  ASSERT_TRUE(child.waitFor("[typed] "));
  EXPECT_NE(term.shown().find("typed"), std::string::npos) << "a line is typed with echo";
  term.type("z");
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.output, "107 [typed] 122 ");
  EXPECT_TRUE(sameSettings(term.now(), term.found));
}

TEST(Console, AFailedWriteEndsTheRunWithItsCode) {
  // /dev/full is a character device: its ENOSPC is the device's out-of-paper.
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Pipe in;
  Child child(
      in.fds[0], [] { conWriteLine("lost"); }, full);
  close(full);
  EXPECT_EQ(child.finish(), 159);

  // A file that may not grow: RLIMIT_FSIZE makes the write short, then EFBIG.
  char path[] = "/tmp/schnitt-console-XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  Child limited(
      in.fds[0],
      [] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        conWriteLine("more than four bytes");
      },
      file);
  EXPECT_EQ(limited.finish(), 101);
  std::string written(64, '\0');
  written.resize(static_cast<std::size_t>(pread(file, written.data(), written.size(), 0)));
  close(file);
  unlink(path);
  EXPECT_EQ(written, "more");
}

TEST(Console, AFailedReadEndsTheRunWithItsCode) {
  // Standard input that cannot be read: a directory, and ends opened for writing only.
  const struct {
    const char* path;
    int flags;
    int code;
  } cases[] = {
      {"/tmp", O_RDONLY, 100},  // EISDIR: a read of a file
      {"/tmp/schnitt-console-read", O_WRONLY | O_CREAT, 100},
      {"/dev/null", O_WRONLY, 162},  // EBADF: a read of a device
  };
  for (const auto& c : cases) {
    int input = open(c.path, c.flags, 0600);
    ASSERT_GE(input, 0) << c.path;
    Child child(input, [] {
      String255 line;
      conReadLine(line);
    });
    close(input);
    EXPECT_EQ(child.finish(), c.code) << c.path;
    EXPECT_NE(child.output.find("Runtime error "), std::string::npos) << c.path;
  }
  unlink("/tmp/schnitt-console-read");
}

}  // namespace
