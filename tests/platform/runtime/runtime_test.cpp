// The floating-point traps and the run-time error report, each in a child process.
#include "platform/runtime/runtime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>  // RLIMIT_FSIZE, RLIMIT_CORE
#include <sys/stat.h>
#include <sys/syscall.h>    // tgkill: a signal sent to the thread
#include <sys/sysmacros.h>  // makedev: /dev/null's numbers
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>

#include "platform/numbers/real.h"
#include "platform/ports/console.h"
#include "platform/ports/port.h"
#include "platform/runtime/library.h"
#include "tests/support/child.h"
#include "tests/support/runtime_error.h"
#include "tests/support/tempdir.h"

// Declared only, for a table whose function no library has.
extern "C" void schnittNoSuchFunction();

namespace {

using testsupport::Outcome;

// Runs `body` in a child process to its end, standard output and error collected.
Outcome runInChild(const std::function<void()>& body) {
  return testsupport::run(testsupport::forked(body));
}

// Keeps the compiler from folding the faulting operation away.
Real opaque(Real x) {
  asm volatile("" : "+m"(x));
  return x;
}

__attribute__((noinline)) void divideByZero() {
  Real r = opaque(1) / opaque(0);
  fpuWait();
  opaque(r);
}

__attribute__((noinline)) void overflow() {
  Real r = opaque(1e4000_r) * opaque(1e4000_r);
  fpuWait();
  opaque(r);
}

__attribute__((noinline)) void invalidOperation() {
  Real r = opaque(0) / opaque(0);
  fpuWait();
  opaque(r);
}

__attribute__((noinline)) void failingCheck() {
  runError(3);
}

// The function that addr2line names for a report's location in this test program: the outermost
// of the functions inlined there, the one the code belongs to.
std::string functionAt(const std::string& report) {
  std::smatch m;
  static const std::regex location("at ([0-9A-F]{4}):([0-9A-F]{4})\\.");
  if (!std::regex_search(report, m, location))
    return "";
  const std::string addr2line = testsupport::findExecutable("addr2line");
  if (addr2line.empty())
    return "(addr2line is not installed)";
  const Outcome named =
      testsupport::run({addr2line,
                        {"-f", "-i", "-e", "/proc/" + std::to_string(getpid()) + "/exe",
                         "0x" + m[1].str() + m[2].str()},
                        testsupport::cleanEnvironment()});
  // Pairs of lines, a function and its place, innermost first.
  std::string outermost;
  std::size_t at = 0;
  for (int line = 0; at < named.out.size(); ++line) {
    const std::size_t end = std::min(named.out.find('\n', at), named.out.size());
    if (line % 2 == 0)
      outermost = named.out.substr(at, end - at);
    at = end + 1;
  }
  return outermost;
}

struct TrapCase {
  const char* name;
  void (*fault)();
  int code;
};

class RuntimeTrap : public testing::TestWithParam<TrapCase> {};

TEST_P(RuntimeTrap, EndsTheRunWithTheExactReportAtTheFaultingCode) {
  const TrapCase& c = GetParam();
  Outcome child = runInChild([&] {
    runtimeStart();
    c.fault();
  });
  EXPECT_EQ(child.status, c.code);
  EXPECT_TRUE(testsupport::isRuntimeErrorReport(child.out, c.code)) << child.out;
  // The location names the function with the faulting instruction (for a trap: not the place
  // where the pending fault was noticed, nor the handler).
  EXPECT_NE(functionAt(child.out).find(c.name), std::string::npos)
      << child.out << " -> " << functionAt(child.out);
}

INSTANTIATE_TEST_SUITE_P(Codes, RuntimeTrap,
                         testing::Values(TrapCase{"divideByZero", divideByZero, 200},
                                         TrapCase{"overflow", overflow, 205},
                                         TrapCase{"invalidOperation", invalidOperation, 207},
                                         TrapCase{"failingCheck", failingCheck, 3}),
                         [](const testing::TestParamInfo<TrapCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Runtime, StopHooksRunNewestFirstOnEveryEnd) {
  auto body = [](void (*end)()) {
    runtimeStart();
    runtimeOnStop([] { std::fputs("first\n", stdout), std::fflush(stdout); });
    runtimeOnStop([] { std::fputs("second\n", stdout), std::fflush(stdout); });
    end();
  };
  EXPECT_EQ(runInChild([&] { body([] { runHalt(1); }); }).out, "second\nfirst\n");
  EXPECT_EQ(runInChild([&] { body([] { std::exit(0); }); }).out, "second\nfirst\n");
  Outcome failed = runInChild([&] { body([] { runError(101); }); });
  EXPECT_EQ(failed.status, 101);
  EXPECT_EQ(failed.out.substr(0, 13), "second\nfirst\n");
}

// Stop hooks that differ in what they do, so that none is folded into another.
template <int N>
void noteStop() {
  std::printf("%d\n", N);
}

// A hook given again (every opening of a window, every switch of the terminal) runs once, where it
// was first given; one more than the run-time holds is a fault of the program, never left out
// unnoticed.
TEST(Runtime, AStopHookGivenAgainRunsOnceAndOneTooManyIsLoud) {
  Outcome again = runInChild([] {
    runtimeStart();
    runtimeOnStop([] { std::fputs("first\n", stdout), std::fflush(stdout); });
    for (int i = 0; i < 20; ++i)
      runtimeOnStop([] { std::fputs("again\n", stdout), std::fflush(stdout); });
    runHalt(1);
  });
  EXPECT_EQ(again.out, "again\nfirst\n");

  Outcome tooMany = runInChild([] {
    runtimeStart();
    const std::array<void (*)(), 9> hooks = {noteStop<1>, noteStop<2>, noteStop<3>,
                                             noteStop<4>, noteStop<5>, noteStop<6>,
                                             noteStop<7>, noteStop<8>, noteStop<9>};
    for (void (*hook)() : hooks)
      runtimeOnStop(hook);
    ::_exit(0);
  });
  EXPECT_NE(tooMany.status, 0);
  EXPECT_NE(tooMany.err.find("more stop hooks than the run-time holds"), std::string::npos)
      << tooMany.err;
}

TEST(Runtime, CircleArithmeticRaisesNoTrap) {
  Outcome child = runInChild([] {
    runtimeStart();
    const Real step = 6.283185307179586476925286766559_r / 80;
    Real sum = 0;
    for (int i = 0; i <= 80; ++i) {
      const Real t = (i * step) + 0;
      sum = sum + realCos(t) * 10 + realSin(t) * 10 + realSqrt(t);
    }
    fpuWait();
    opaque(sum);
    std::exit(0);
  });
  EXPECT_EQ(child.status, 0) << child.out;
}

TEST(Runtime, LocationIsTheOffsetIntoTheExecutable) {
  const std::string location = runtimeLocation(reinterpret_cast<const void*>(&failingCheck));
  EXPECT_NE(functionAt("at " + location + ".").find("failingCheck"), std::string::npos) << location;
}

// -- Signals that end the process ---------------------------------------------------------------

void say(const char* text) {
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

// The start-up of a run whose end is watched: one hook of each kind, each saying when it runs.
void startWatched() {
  rlimit noCore{0, 0};  // a crash that is meant must not leave a core file behind
  setrlimit(RLIMIT_CORE, &noCore);
  runtimeStart();
  runtimeOnStop([] { say("ordinary\n"); });
  runtimeOnStop([] { say("signal-safe\n"); }, StopHook::signalSafe);
}

__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (depth == INT_MAX)  // never: far beyond any stack
    return 0;
  return recurse(depth + 1) + frame[0];
}

struct EndingCase {
  const char* name;
  int signal;
  void (*end)();
};

class EndingSignal : public testing::TestWithParam<EndingCase> {};

// Sent from outside or a crash of the code: the signal-safe hooks run (the terminal is put back),
// the others do not (the window, the screenshot), and the signal ends the process as by default.
TEST_P(EndingSignal, RunsTheSignalSafeHooksAndEndsByTheSameSignal) {
  const EndingCase& c = GetParam();
  EXPECT_EXIT(
      {
        startWatched();
        c.end();
        std::exit(99);
      },
      testing::KilledBySignal(c.signal), "^signal-safe\n$");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, EndingSignal,
    testing::Values(EndingCase{"Usr1", SIGUSR1, [] { kill(getpid(), SIGUSR1); }},
                    EndingCase{"Term", SIGTERM, [] { kill(getpid(), SIGTERM); }},
                    EndingCase{"RealTime", SIGRTMIN + 2, [] { raise(SIGRTMIN + 2); }},
                    // A SIGFPE that was sent is no fault of the x87, however it was sent.
                    EndingCase{"FpeByKill", SIGFPE, [] { kill(getpid(), SIGFPE); }},
                    EndingCase{"FpeBySigqueue", SIGFPE,
                               [] { sigqueue(getpid(), SIGFPE, sigval{7}); }},
                    EndingCase{"FpeByTgkill", SIGFPE,
                               [] { syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), SIGFPE); }},
                    EndingCase{"Abort", SIGABRT, [] { std::abort(); }},
                    EndingCase{"IllegalInstruction", SIGILL, [] { __builtin_trap(); }},
                    EndingCase{"BadAddress", SIGSEGV,
                               [] {
                                 // Not null, which the undefined-behaviour sanitizer would catch
                                 // first.
                                 volatile std::uintptr_t address = 16;
                                 *reinterpret_cast<volatile int*>(address) = 1;
                               }},
                    EndingCase{"StackOverflow", SIGSEGV, [] { std::exit(recurse(0)); }}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

TEST(EndingSignal, OneThatWasIgnoredAtTheStartStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);  // as nohup starts a run
        startWatched();
        kill(getpid(), SIGHUP);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^signal-safe\nordinary\n$");
}

// A write past the file-size limit is a short write and then EFBIG, not a death by SIGXFSZ: a plot
// file and standard output as a file both end the run with 101.
TEST(FileSizeLimit, AWritePastItIsDiskFull) {
  testsupport::TempDir dir("schnitt-runtime");
  const std::string path = dir.file("scratch");
  const int scratch = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(scratch, 0);
  const std::string text(300, 'x');
  struct Case {
    const char* name;
    std::function<void()> write;
    bool reported;  // the error's report reaches standard output
  };
  const Case cases[] = {
      {"plot file",
       [&] {
         PortOpened file = portOpen(path);
         if (file.fd < 0)
           ::_exit(98);
         int code = portWrite(file.fd, file.device,
                              reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
         if (code != 0)
           runError(code);
       },
       true},
      {"standard output as a file",
       [&] {
         ::dup2(scratch, STDOUT_FILENO);
         conWrite(text);
       },
       false},
  };
  for (const Case& c : cases) {
    Outcome child = runInChild([&] {
      runtimeStart();
      rlimit limit{128, 128};
      setrlimit(RLIMIT_FSIZE, &limit);
      c.write();
    });
    EXPECT_EQ(child.status, 101) << c.name;
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_size, 128) << c.name;
    if (c.reported) {
      EXPECT_TRUE(testsupport::isRuntimeErrorReport(child.out, 101)) << child.out;
    }
    ASSERT_EQ(::ftruncate(scratch, 0), 0);
  }
  ::close(scratch);
}

// -- Closed standard descriptors ------------------------------------------------------------------

// A run started with one of them closed finds /dev/null there, opened the way the number is used,
// and the next file it opens lands above them.
TEST(StandardDescriptors, EachClosedOneIsOpenedOnDevNull) {
  for (int fd = 0; fd <= 2; ++fd) {
    Outcome child = runInChild([fd] {
      ::close(fd);
      runtimeStart();
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != makedev(1, 3))
        ::_exit(10);
      const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
      if (mode != (fd == 0 ? O_RDONLY : O_WRONLY))
        ::_exit(11);
      const int next = ::open("/", O_RDONLY);
      ::_exit(next > 2 ? 0 : 12);
    });
    EXPECT_EQ(child.status, 0) << "descriptor " << fd << " closed";
  }
}

// -- Libraries opened at run time -----------------------------------------------------------------

#define TEST_MISSING_FUNCTIONS(X) X(getpid) X(schnittNoSuchFunction)
SCHNITT_LIBRARY_TABLE(MissingTable, TEST_MISSING_FUNCTIONS);

// A library that cannot be opened, or lacks a function, is told with the loader's own reason.
TEST(Library, AFailedOpenNamesTheLoadersReason) {
  MissingTable table;
  std::string why;
  EXPECT_FALSE(openLibrary("libschnitt-missing.so.1", table, why));
  EXPECT_EQ(why,
            "libschnitt-missing.so.1: cannot open shared object file: No such file or directory");
  EXPECT_FALSE(openLibrary("libc.so.6", table, why));
  EXPECT_NE(why.find("undefined symbol: schnittNoSuchFunction"), std::string::npos) << why;
  EXPECT_NE(table.getpid, nullptr);
}

}  // namespace
