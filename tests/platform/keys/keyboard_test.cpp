// The keyboard and the console on real pipes, files and pseudo terminals, each run in a child
// process whose standard input and output are the ends under test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>  // RLIMIT_FSIZE: a file that may not grow
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/keys/key_source.h"
#include "platform/keys/keyboard.h"
#include "platform/platform.h"
#include "platform/ports/console.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/text.h"
#include "tests/support/child.h"
#include "tests/support/tempdir.h"
#include "tests/support/terminal.h"

namespace {

using testsupport::Child;
using testsupport::Pipe;
using testsupport::Pty;
using testsupport::sameSettings;
using testsupport::waitUntil;

// A child with the given standard input running `body` after the platform start-up; its standard
// output is collected for the test to read as it goes (or the given descriptor).
testsupport::Launch inChild(int input, std::function<void()> body, int output = -1) {
  testsupport::Launch launch;
  launch.stdinFd = input;
  launch.stdoutFd = output;
  launch.stderrFd = STDERR_FILENO;
  launch.body = [body] {
    platformStart();
    body();
    runHalt(0);
  };
  return launch;
}

class PlatformChild : public Child {
 public:
  PlatformChild(int input, std::function<void()> body, int output = -1)
      : Child(inChild(input, std::move(body), output)) {}
};

testing::AssertionResult opened(Pty& term) {
  std::string why;
  if (term.open(why))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << why;
}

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
  while (!keyWaiting())
    keyAwait();
  say("key " + std::to_string(keyRead()) + "\n");
}

// -- Keys from a pipe -----------------------------------------------------------------------------

TEST(KeysFromPipe, EveryByteIsACodeAndTheEndIsOneMore) {
  Pipe in;
  // ESC [ A is three keys here and DEL stays 127: only a terminal sends escape sequences and
  // DEL for its Backspace.
  ASSERT_TRUE(in.write(std::string("a\r\x1b[A\0\x7f\xff", 8)));
  in.closeWrite();
  PlatformChild child(in.readEnd(), [] { readCodes(9); });
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.out(), "97 13 27 91 65 0 127 255 26 ");
}

TEST(KeysFromPipe, EmptyingThrowsAwayWhatWaitsAndTheNextKeyEndsTheWait) {
  Pipe in;
  ASSERT_TRUE(in.write("xyz"));
  PlatformChild child(in.readEnd(), [] {
    waitForKey();
    say("done\n");
  });
  ASSERT_TRUE(child.waitFor("emptied 3\n")) << child.out();
  ASSERT_TRUE(in.write("k"));
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.out(), "emptied 3\nkey 107\ndone\n");
}

TEST(KeysFromPipe, NoWaitHangsAfterTheEndOfInput) {
  int devNull = open("/dev/null", O_RDONLY);
  PlatformChild child(devNull, [] {
    for (int i = 0; i < 3; ++i)
      waitForKey();
    readCodes(2);
  });
  close(devNull);
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.out(), "emptied 1\nkey 26\nemptied 0\nkey 26\nemptied 0\nkey 26\n26 26 ");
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
      // Sequences of keys of no PC meaning, each read whole: one key press, the Esc key's code.
      {"\x1b[25~", "27 "},                                         // F13
      {"\x1b[29~", "27 "},                                         // Menu
      {"\x1b[E", "27 "},                                           // the keypad's 5
      {"\x1b[I", "27 "},                                           // focus in
      {"\x1b[97;5u", "27 "},                                       // CSI u: Ctrl-a
      {"\x1b[200~", "27 "},                                        // the start of a bracketed paste
      {"\x1b]11;rgb:0/0/0\x1b\\", "27 "},                          // an OSC string up to ST
      {"\x1bP+q544e\x07", "27 "},                                  // a DCS string up to BEL
      {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17m", "27 "},  // more parameters than any key
      {"\x1b[M !!", ""},              // a pointer report of X10's: no key
      {"\x1b\x1b\x1b", "27 27 27 "},  // a run of ESCs: Esc keys, one each
      {"\x1b\x1b[A", "0 72 "},        // Alt with up, as some terminals send it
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
  Pty term;
  ASSERT_TRUE(opened(term));
  PlatformChild child(term.slave, [count] {
    keyWaiting();
    say("raw\n");
    readCodes(count);
  });
  ASSERT_TRUE(child.waitFor("raw\n"));
  ASSERT_TRUE(term.type(typed));
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.out(), "raw\n" + expected);
}

TEST(KeysFromTerminal, ALoneEscIsTheEscKey) {
  Pty term;
  ASSERT_TRUE(opened(term));
  PlatformChild child(term.slave, [] {
    keyWaiting();
    say("raw\n");
    readCodes(2);
  });
  ASSERT_TRUE(child.waitFor("raw\n"));
  ASSERT_TRUE(term.type("\x1b"));
  // Only once the Esc has been taken as a key of its own does the next byte follow.
  ASSERT_TRUE(child.waitFor("raw\n27 ")) << child.out();
  ASSERT_TRUE(term.type("["));
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.out(), "raw\n27 91 ");
}

// How the child's run ends while it waits for keys on the terminal.
enum class Ending { normal, runtimeError, interrupt };

class TerminalSettings : public testing::TestWithParam<Ending> {};

TEST_P(TerminalSettings, AreRawWhileKeysAreReadAndAsFoundAfterTheRun) {
  Pty term;
  ASSERT_TRUE(opened(term));
  Ending ending = GetParam();
  PlatformChild child(term.slave, [ending] {
    keyWaiting();
    say("raw\n");
    readCodes(1);
    if (ending == Ending::runtimeError)
      runError(162);
    if (ending == Ending::interrupt)
      keyRead();  // waits until the signal comes
  });
  ASSERT_TRUE(child.waitFor("raw\n"));
  termios during = term.settings();
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(during.c_lflag & ISIG, 0u) << "Ctrl-C must still interrupt";
  ASSERT_TRUE(term.type("q"));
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
      EXPECT_NE(child.out().find("Runtime error 162 at "), std::string::npos) << child.out();
      break;
    case Ending::interrupt:
      EXPECT_EQ(status, 128 + SIGINT);
      break;
  }
  EXPECT_TRUE(sameSettings(term.settings(), term.found));
}

INSTANTIATE_TEST_SUITE_P(Endings, TerminalSettings,
                         testing::Values(Ending::normal, Ending::runtimeError, Ending::interrupt));

TEST(KeysFromTerminal, ASuspendedRunGivesTheTerminalBackUntilItGoesOn) {
  Pty term;
  ASSERT_TRUE(opened(term));
  PlatformChild child(term.slave, [] {
    // A group of its own under this test's, as a shell's job is: the kernel drops a stop signal
    // to an orphaned process group, and the test may itself run in one.
    setpgid(0, 0);
    keyWaiting();
    say("raw\n");
    readCodes(1);
  });
  ASSERT_TRUE(child.waitFor("raw\n"));
  kill(child.pid(), SIGTSTP);
  ASSERT_TRUE(child.waitStopped(10000));
  EXPECT_TRUE(sameSettings(term.settings(), term.found)) << "the shell's terminal while stopped";
  kill(child.pid(), SIGCONT);
  waitUntil([&] { return (term.settings().c_lflag & ICANON) == 0; });
  EXPECT_EQ(term.settings().c_lflag & (ICANON | ECHO), 0u) << "raw again after going on";
  ASSERT_TRUE(term.type("\r"));
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.out(), "raw\n13 ");
  EXPECT_TRUE(sameSettings(term.settings(), term.found));
}

// The terminal's own description decides first: vt52 sends ESC A for its up arrow, which an
// ECMA-48 terminal would send for Alt-A. An entry of ECMA-48 sequences reads as before.
TEST(KeysFromTerminal, AreReadThroughTheTerminalsDescription) {
  struct Case {
    const char* term;
    const char* typed;
    const char* codes;
  };
  const Case cases[] = {
      {"vt52",
       "\x1b"
       "A\x1b"
       "D",
       "0 72 0 75 "},
      {"tmux-256color", "\x1b[1;5D\x1bOA\x1b[Z", "0 75 0 72 9 "},
  };
  for (const Case& c : cases) {
    Pty term;
    ASSERT_TRUE(opened(term));
    const std::string termName = c.term;
    int count = 0;
    for (const char* p = c.codes; *p != '\0'; ++p)
      count += *p == ' ';
    PlatformChild child(term.slave, [termName, count] {
      ::setenv("TERM", termName.c_str(), 1);
      keyWaiting();
      say("raw\n");
      readCodes(count);
    });
    ASSERT_TRUE(child.waitFor("raw\n"));
    ASSERT_TRUE(term.type(c.typed));
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(child.out(), std::string("raw\n") + c.codes) << c.term;
  }
}

// -- The key test never waits --------------------------------------------------------------------

// The times this process has given up the processor of its own accord: a wait in the kernel (a
// poll with a timeout, a sleep, a blocking read) counts one each time it sleeps, a look that
// finds nothing counts none.
long voluntarySwitches() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  long count = -1;
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
    std::sscanf(line, "voluntary_ctxt_switches: %ld", &count);
  if (status != nullptr)
    std::fclose(status);
  return count;
}

enum class Source { pipe, terminal };

class KeyTest : public testing::TestWithParam<Source> {};

// A thousand looks with no key give up the processor not once; a key that comes while the wait
// blocks between two looks ends it, and is the key read.
TEST_P(KeyTest, NeverWaitsAndTheWaitBetweenLooksEndsWithAKey) {
  Pipe in;
  Pty term;
  int input = in.readEnd();
  if (GetParam() == Source::terminal) {
    ASSERT_TRUE(opened(term));
    input = term.slave;
  }
  PlatformChild child(input, [] {
    keyWaiting();  // the first look makes the terminal raw
    const long before = voluntarySwitches();
    int found = 0;
    for (int i = 0; i < 1000; ++i)
      found += keyWaiting();
    const long after = voluntarySwitches();
    say("found " + std::to_string(found) + " switches " + std::to_string(after - before) + "\n");
    while (!keyWaiting())
      keyAwait();
    say("key " + std::to_string(keyRead()) + "\n");
  });
  ASSERT_TRUE(child.waitFor("\n")) << child.out();
  EXPECT_EQ(child.out(), "found 0 switches 0\n");
  // The child is in the wait's block now, or soon: the key ends it either way.
  ASSERT_TRUE(GetParam() == Source::terminal ? term.type("k") : in.write("k"));
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.out(), "found 0 switches 0\nkey 107\n");
}

INSTANTIATE_TEST_SUITE_P(Sources, KeyTest, testing::Values(Source::pipe, Source::terminal),
                         [](const testing::TestParamInfo<Source>& info) {
                           return info.param == Source::pipe ? "Pipe" : "Terminal";
                         });

// An Esc alone is told from the start of a sequence by the time after it, which the looks read
// from the clock without waiting: the key test still answers, and in the end finds the Esc. (The
// looks begin once the ESC is there: a read that meets the test's own write on the terminal may
// sleep on the terminal's lock for a moment, which is no wait for input. On a loaded machine that
// can happen once or twice in the 25 ms of looks; a key test that waited would sleep at every one
// of its thousands of looks.)
TEST(KeysFromTerminal, ALoneEscIsFoundByLooksThatNeverWait) {
  Pty term;
  ASSERT_TRUE(opened(term));
  PlatformChild child(term.slave, [] {
    keyWaiting();
    say("raw\n");
    pollfd typed{STDIN_FILENO, POLLIN, 0};
    ::poll(&typed, 1, -1);
    const long before = voluntarySwitches();
    long looks = 0;
    while (!keyWaiting())
      ++looks;
    const long after = voluntarySwitches();
    const long switches = after - before;
    say(std::to_string(keyRead()) + (looks > 0 ? " after looks" : " at once") + ", switches " +
        (switches <= 2 ? std::string("few") : std::to_string(switches)) + "\n");
  });
  ASSERT_TRUE(child.waitFor("raw\n"));
  ASSERT_TRUE(term.type("\x1b"));
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.out(), "raw\n27 after looks, switches few\n");
}

// -- The console ----------------------------------------------------------------------------------

TEST(Console, WritesExactlyItsTextAndClearsOnlyATerminal) {
  Pipe in;
  PlatformChild child(in.readEnd(), [] {
    conClear();
    conWriteLine("");
    conWriteLine(" Geben Sie Pfad und Name mit Erweiterung der Plotdatei ein:");
    conWrite(" z.B.: A:\\logar1.dat:   ");
  });
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(
      child.out(),
      "\n Geben Sie Pfad und Name mit Erweiterung der Plotdatei ein:\n z.B.: A:\\logar1.dat:   ");

  Pty term;
  ASSERT_TRUE(opened(term));
  PlatformChild onTerminal(
      in.readEnd(), [] { conClear(); }, term.slave);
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
    ASSERT_TRUE(in.write(c.input));
    in.closeWrite();
    const std::size_t reads = c.lines.size();
    PlatformChild child(in.readEnd(), [reads] {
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
    EXPECT_EQ(child.out(), expected) << "input of " << c.input.size() << " bytes";
  }
}

TEST(Console, LineAndKeysShareStandardInput) {
  Pipe in;
  ASSERT_TRUE(in.write("plot.dat\nk\x1b"));
  in.closeWrite();
  PlatformChild child(in.readEnd(), [] {
    String255 line;
    conReadLine(line);
    say("[" + line.str() + "] ");
    readCodes(3);
  });
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.out(), "[plot.dat] 107 27 26 ");
}

TEST(Console, ReadLineOnATerminalEchoesAndLeavesTheKeysRawAfterwards) {
  Pty term;
  ASSERT_TRUE(opened(term));
  PlatformChild child(term.slave, [] {
    readCodes(1);
    String255 line;
    conReadLine(line);
    say("[" + line.str() + "] ");
    readCodes(1);
  });
  ASSERT_TRUE(term.type("k"));
  ASSERT_TRUE(child.waitFor("107 "));
  // Echo is the terminal's, done as bytes arrive: type the line only once the read has put the
  // terminal back into line mode.
  waitUntil([&] { return (term.settings().c_lflag & ECHO) != 0; });
  ASSERT_TRUE(term.type("typed\n"));
  ASSERT_TRUE(child.waitFor("[typed] "));
  EXPECT_NE(term.shown().find("typed"), std::string::npos) << "a line is typed with echo";
  ASSERT_TRUE(term.type("z"));
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.out(), "107 [typed] 122 ");
  EXPECT_TRUE(sameSettings(term.settings(), term.found));
}

TEST(Console, AFailedWriteEndsTheRunWithItsCode) {
  testsupport::TempDir dir("schnitt-console");
  ASSERT_FALSE(dir.path().empty());
  Pipe in;
  // A node of the full device is a character device: its ENOSPC is the device's out-of-paper.
  const std::string fullDevice = dir.device("full", 1, 7);
  if (fullDevice.empty()) {
    std::printf("no full device: making a device node needs root\n");
  } else {
    int full = open(fullDevice.c_str(), O_WRONLY);
    ASSERT_GE(full, 0);
    PlatformChild child(
        in.readEnd(), [] { conWriteLine("lost"); }, full);
    close(full);
    EXPECT_EQ(child.finish(), 159);
  }

  // A file that may not grow: RLIMIT_FSIZE makes the write short, then EFBIG.
  int file = open(dir.file("limited").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  PlatformChild limited(
      in.readEnd(),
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
  EXPECT_EQ(written, "more");
}

TEST(Console, AFailedReadEndsTheRunWithItsCode) {
  testsupport::TempDir dir("schnitt-console");
  ASSERT_FALSE(dir.path().empty());
  // Standard input that cannot be read: a directory, and ends opened for writing only.
  const struct {
    std::string path;
    int flags;
    int code;
  } cases[] = {
      {dir.path(), O_RDONLY, 100},  // EISDIR: a read of a file
      {dir.file("read"), O_WRONLY | O_CREAT, 100},
      {dir.device("null", 1, 3), O_WRONLY, 162},  // EBADF: a read of a device
  };
  for (const auto& c : cases) {
    if (c.path.empty()) {
      std::printf("no null device: making a device node needs root\n");
      continue;
    }
    int input = open(c.path.c_str(), c.flags, 0600);
    ASSERT_GE(input, 0) << c.path;
    PlatformChild child(input, [] {
      String255 line;
      conReadLine(line);
    });
    close(input);
    EXPECT_EQ(child.finish(), c.code) << c.path;
    EXPECT_NE(child.out().find("Runtime error "), std::string::npos) << c.path;
  }
}

// The keyboard knows no display: it takes its events from the source it is handed (the display
// shown hands its own), asks it to show the screen as a wait begins, and goes back to standard
// input when it is handed none.
class FakeSource final : public KeySource {
 public:
  void pollKeys(std::deque<InputEvent>& events, int) override {
    ++polls;
    if (!given) {
      given = true;
      InputEvent e;
      e.kind = InputEvent::Kind::key;
      e.code = 'x';
      events.push_back(e);
    }
  }
  void showScreen() override { ++shown; }
  bool keysFromStandardInput() const override { return false; }
  bool pointerOnRequest() const override { return false; }
  int polls = 0;
  int shown = 0;
  bool given = false;
};

TEST(KeySource, TheKeyboardTakesItsEventsFromTheSourceItIsHanded) {
  Pipe input;
  ASSERT_TRUE(input.write("y"));
  PlatformChild child(input.readEnd(), [] {
    FakeSource source;
    keyboardUseSource(&source);
    const std::uint8_t fromSource = keyRead();
    std::printf("%c %d %d ", fromSource, source.shown, source.polls > 0 ? 1 : 0);
    keyboardUseSource(nullptr);
    std::printf("%c", keyRead());  // standard input's again
    std::fflush(stdout);
  });
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.out(), "x 1 1 y");
}

}  // namespace
