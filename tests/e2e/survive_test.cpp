// What the built program survives in a hostile environment, each fault made for real: the
// screenshot aimed at devices, FIFOs, links and standard output; resource limits; closed standard
// descriptors; every signal that ends the process while it waits for a key on a pseudo terminal.
#include <fcntl.h>
#include <grp.h>  // setgroups: a user without the test's groups
#include <gtest/gtest.h>
#include <sched.h>  // unshare: a /dev of the run's own
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>  // makedev: the private device nodes
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/tempdir.h"
#include "tests/support/terminal.h"

namespace {

using testsupport::Outcome;
using testsupport::readAll;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::throughShell;

// -- The screenshot's target ----------------------------------------------------------------------

class Survives : public testing::Test {
 protected:
  void SetUp() override {
    // The picture as a plain run writes it, to compare with what arrived elsewhere.
    Outcome plain = run(dir_.file("reference.png"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    png_ = readFile(dir_.file("reference.png"));
    ASSERT_GT(png_.size(), 8u);
    std::filesystem::remove(dir_.file("reference.png"));
  }

  std::vector<std::string> environment(const std::string& screenshot) const {
    return {"SCHNITT_DISPLAY=offscreen", "SCHNITT_LPT1=" + dir_.file("lpt1"),
            "SCHNITT_SCREENSHOT=" + screenshot};
  }
  Outcome run(const std::string& screenshot) const {
    return testsupport::run(
        {testsupport::programPath(), {}, testsupport::cleanEnvironment(environment(screenshot))});
  }
  std::string errorLine(const std::string& path, const std::string& reason) const {
    return "schnitt: screenshot not written to " + path + ": " + reason + "\n";
  }
  void expectNoTemporary() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      EXPECT_EQ(entry.path().filename().string().find(".schnitt-"), std::string::npos)
          << "left behind: " << entry.path();
  }

  TempDir dir_;
  std::string png_;
};

TEST_F(Survives, AFullDeviceStaysADeviceAndTheFailureIsOneLine) {
  const std::string full = dir_.device("full", 1, 7);  // never the system's own /dev/full
  if (full.empty())
    GTEST_SKIP() << "a device node cannot be made here (it needs root and a file system that "
                    "allows devices)";
  Outcome outcome = run(full);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, errorLine(full, "No space left on device"));
  struct stat st {};
  ASSERT_EQ(::lstat(full.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 7)) << "the device was replaced";
  expectNoTemporary();
}

TEST_F(Survives, AFifoWithAReaderGetsThePicture) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Outcome outcome = run(fifo);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(readAll(reader), png_);  // the picture fits the pipe's buffer
  ::close(reader);
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

TEST_F(Survives, ALinkToAMissingFileStaysAndTheFileIsMade) {
  const std::string link = dir_.file("screen-link");
  ASSERT_EQ(::symlink("screen.png", link.c_str()), 0);
  Outcome outcome = run(link);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readFile(dir_.file("screen.png")), png_);
  expectNoTemporary();
}

// Standard output down a pipe, through a link of the test's own that means what /dev/stdout means.
TEST_F(Survives, StandardOutputSendsThePictureDownAPipe) {
  const std::string link = dir_.file("stdout");
  ASSERT_EQ(::symlink("/proc/self/fd/1", link.c_str()), 0);
  Outcome outcome = run(link);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, png_);
  EXPECT_EQ(std::filesystem::read_symlink(link), "/proc/self/fd/1");
}

// A path that names one of the run's own descriptors is written through it: a file gets the picture
// after what was written to it already, at the descriptor's offset, and stays the file it was.
TEST_F(Survives, ADescriptorsNameWritesThroughItAtItsOffset) {
  struct Case {
    const char* screenshot;
    const char* setUp;  // opens the log on the descriptor and writes to it first
  };
  const Case cases[] = {
      {"/dev/stdout", "exec >>LOG; echo earlier"},
      {"/dev/stderr", "exec 2>>LOG; echo earlier >&2"},
      {"/dev/fd/3", "exec 3>LOG; echo earlier >&3"},  // not appending: at the offset it has
      {"/proc/self/fd/4", "exec 4>>LOG; echo earlier >&4"},
  };
  for (const Case& c : cases) {
    const std::string log = dir_.file("app.log");
    std::ofstream(log) << "";
    struct stat before {};
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    const std::string setUp = std::regex_replace(c.setUp, std::regex("LOG"), log);
    Outcome outcome = testsupport::run(throughShell(setUp, environment(c.screenshot)));
    EXPECT_EQ(outcome.status, 0) << c.screenshot << ": " << outcome.err;
    EXPECT_TRUE(readFile(log) == "earlier\n" + png_)
        << c.screenshot << ": the log holds " << readFile(log).size() << " bytes";
    struct stat after {};
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.screenshot << ": the log was replaced";
    std::filesystem::remove(log);
  }
}

// Standard output on a terminal: the picture goes to the terminal, which is left where it was.
TEST_F(Survives, StandardOutputOnATerminalGetsThePicture) {
  testsupport::Pty pty;
  std::string why;
  ASSERT_TRUE(pty.open(why)) << why;
  termios raw = pty.found;
  ::cfmakeraw(&raw);  // every byte of the picture as it is, no CR before each LF
  ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &raw), 0);
  testsupport::Launch launch{
      testsupport::programPath(), {}, testsupport::cleanEnvironment(environment("/dev/stdout"))};
  launch.stdoutFd = pty.slave;
  testsupport::Child program(launch);
  std::string shown;
  while (!program.wait(0))
    shown += pty.shown(20);  // read as it comes: the terminal holds less than the picture
  shown += pty.shown(50);
  EXPECT_EQ(program.status(), 0) << program.err();
  EXPECT_TRUE(shown == png_) << shown.size() << " bytes shown";
}

// A link that another user planted in a shared sticky folder is not followed, even by root.
TEST_F(Survives, AStrangersLinkInASharedStickyFolderIsNotFollowed) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "links of other users need root";
  const std::string shared = dir_.file("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string victim = dir_.file("passwd");
  std::ofstream(victim) << "root:x:0:0";
  const std::string link = shared + "/shot.png";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  Outcome outcome = run(link);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, errorLine(link, "the symbolic link " + link +
                                             " belongs to another user in a sticky folder that "
                                             "anyone may write to; it is not followed"));
  EXPECT_EQ(readFile(victim), "root:x:0:0");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// A file-size limit below the picture: the write is short, then EFBIG; without SIGXFSZ ignored the
// run would die of it with nothing said.
TEST_F(Survives, AFileSizeLimitIsOneLineAndTheOldPictureKept) {
  const std::string shot = dir_.file("screen.png");
  std::ofstream(shot) << "old";
  Outcome outcome = testsupport::run(throughShell("ulimit -f 1", environment(shot)));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, errorLine(shot, "File too large"));
  EXPECT_EQ(readFile(shot), "old");
  expectNoTemporary();
}

// Too few descriptors for the picture's file: the system's reason is told. The limits are tried
// upwards, since what the start-up itself takes differs from one build to the next: below some
// limit the run cannot start or open its plot channel, above some it writes the picture; between
// them the picture's file finds no descriptor. (The picture needs no library of its own.)
TEST_F(Survives, TooFewDescriptorsForThePictureNameTheReason) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' own run-time needs descriptors at these limits and fails first.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  const std::string shot = dir_.file("screen.png");
  bool refused = false;
  bool written = false;
  for (int limit = 4; limit <= 64; ++limit) {
    Outcome outcome =
        testsupport::run(throughShell("ulimit -n " + std::to_string(limit), environment(shot)));
    if (outcome.status != 0)
      continue;
    written = outcome.err.empty();
    if (written)
      break;
    EXPECT_TRUE(std::regex_match(outcome.err, std::regex("schnitt: screenshot not written to " +
                                                         shot + ": (.*: )?Too many open files\n")))
        << "ulimit -n " << limit << ": " << outcome.err;
    refused = true;
  }
  EXPECT_TRUE(written) << "no limit let the picture be written";
  EXPECT_TRUE(refused) << "no limit reached the picture's file";
  expectNoTemporary();
}

// -- The plot channel's path ----------------------------------------------------------------------

// The plot's path is held to the screenshot's rules, by --plot and by SCHNITT_LPT1 alike.
class PlotPath : public testing::Test {
 protected:
  void SetUp() override {
    Outcome plain =
        testsupport::run({testsupport::programPath(),
                          {"--plot=" + dir_.file("reference.plt")},
                          testsupport::cleanEnvironment({"SCHNITT_DISPLAY=offscreen"})});
    ASSERT_EQ(plain.status, 0) << plain.err;
    plot_ = readFile(dir_.file("reference.plt"));
    ASSERT_GT(plot_.size(), 100u);
  }
  // The run through the shell, the plot aimed at `path` by the option or by the setting.
  Outcome run(const std::string& setUp, const std::string& path, bool byOption) const {
    std::vector<std::string> env = {"SCHNITT_DISPLAY=offscreen"};
    if (!byOption)
      env.insert(env.end(), {"SCHNITT_PLOTTER=on", "SCHNITT_LPT1=" + path});
    return testsupport::run({"/bin/sh",
                             {"-c", setUp + "; exec \"$0\" \"$@\"", testsupport::programPath(),
                              byOption ? "--plot=" + path : "--display=offscreen"},
                             testsupport::cleanEnvironment(env)});
  }

  TempDir dir_;
  std::string plot_;
};

// A descriptor's name is that descriptor: the log keeps what it held and gets the plot after it.
TEST_F(PlotPath, ADescriptorsNameKeepsTheLogAndGetsThePlotAfterIt) {
  struct Case {
    const char* path;
    const char* setUp;
  };
  const Case cases[] = {
      {"/dev/stdout", "exec >>LOG; echo earlier"},
      {"/dev/fd/3", "exec 3>>LOG; echo earlier >&3"},
      {"/proc/self/fd/4", "exec 4>LOG; echo earlier >&4"},  // not appending: at its offset
  };
  const std::string log = dir_.file("app.log");
  for (const Case& c : cases) {
    for (bool byOption : {true, false}) {
      std::ofstream(log) << "";
      const std::string setUp = std::regex_replace(c.setUp, std::regex("LOG"), log);
      Outcome outcome = run(setUp, c.path, byOption);
      EXPECT_EQ(outcome.status, 0) << c.path << ": " << outcome.out << outcome.err;
      EXPECT_TRUE(readFile(log) == "earlier\n" + plot_)
          << c.path << (byOption ? " by --plot" : " by SCHNITT_LPT1") << ": the log holds "
          << readFile(log).size() << " bytes";
    }
  }
}

// A link another user planted in a shared sticky folder: the run is refused in one line, as root
// too and whatever the kernel's own rule, and the file the link points to is left as it was.
TEST_F(PlotPath, AStrangersLinkInASharedStickyFolderIsRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "links of other users need root";
  const std::string shared = dir_.file("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string victim = dir_.file("passwd");
  std::ofstream(victim) << "root:x:0:0";
  const std::string link = shared + "/plot.plt";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  for (bool byOption : {true, false}) {
    Outcome outcome = run("true", link, byOption);
    EXPECT_EQ(outcome.status, 5) << outcome.err;
    EXPECT_TRUE(std::regex_match(outcome.out,
                                 std::regex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
        << outcome.out;
    EXPECT_EQ(readFile(victim), "root:x:0:0");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
}

// -- Values on standard error ---------------------------------------------------------------------

// Values from outside reach standard error escaped as the arguments are: an escape sequence in a
// setting or a path is shown, not obeyed by the terminal that shows it.
TEST(ShownValues, ControlBytesOfSettingsAndPathsAreEscapedOnStandardError) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string shown;  // what the line must show of the value
  };
  const std::string missing = dir.file("missing/\x1b[31mred.png");
  const Case cases[] = {
      {"SCHNITT_DISPLAY",
       {"SCHNITT_DISPLAY=\x1b]0;title\x07"},
       "SCHNITT_DISPLAY=\\x1B]0;title\\x07"},
      {"DISPLAY", {"DISPLAY=:\x1b[2J9"}, ":\\x1B[2J9"},
      {"SCHNITT_SCREENSHOT",
       {"SCHNITT_DISPLAY=offscreen", "SCHNITT_SCREENSHOT=" + missing},
       "missing/\\x1B[31mred.png"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = c.env;
    env.push_back("SCHNITT_LPT1=" + dir.file("lpt1"));
    Outcome outcome =
        testsupport::run({testsupport::programPath(), {}, testsupport::cleanEnvironment(env)});
    EXPECT_NE(outcome.err.find(c.shown), std::string::npos) << c.name << ": " << outcome.err;
    for (char byte : outcome.err)
      EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20)
          << c.name << ": " << outcome.err;
  }
}

// C1 controls, as single bytes (which an 8-bit terminal acts on) and in UTF-8 (which a UTF-8
// terminal acts on), are shown as \xNN in every message that shows a value, in either locale.
TEST(ShownValues, C1ControlsInEachFormAreShownInEveryMessage) {
  TempDir dir;
  struct Form {
    std::string bytes;
    std::string shown;
  };
  const Form forms[] = {{"\x80", "\\x80"},          {"\x9b", "\\x9B"},
                        {"\x9d", "\\x9D"},          {"\x9f", "\\x9F"},
                        {"\xc2\x80", "\\xC2\\x80"}, {"\xc2\x9b", "\\xC2\\x9B"},
                        {"\xc2\x9f", "\\xC2\\x9F"}};
  struct Message {
    const char* name;
    // The run's arguments and settings for a value holding `v`.
    std::function<std::pair<std::vector<std::string>, std::vector<std::string>>(const std::string&)>
        make;
  };
  const Message messages[] = {
      {"SCHNITT_DISPLAY",
       [](const std::string& v) {
         return std::pair{std::vector<std::string>{},
                          std::vector<std::string>{"SCHNITT_DISPLAY=x" + v + "2J"}};
       }},
      {"DISPLAY",
       [](const std::string& v) {
         return std::pair{std::vector<std::string>{},
                          std::vector<std::string>{"DISPLAY=:" + v + "9"}};
       }},
      {"SCHNITT_SCREENSHOT",
       [&](const std::string& v) {
         return std::pair{std::vector<std::string>{},
                          std::vector<std::string>{
                              "SCHNITT_DISPLAY=offscreen",
                              "SCHNITT_SCREENSHOT=" + dir.file("missing/" + v + "0;TITLE.png")}};
       }},
      {"SCHNITT_PLOTTER",
       [](const std::string& v) {
         return std::pair{
             std::vector<std::string>{},
             std::vector<std::string>{"SCHNITT_DISPLAY=offscreen", "SCHNITT_PLOTTER=on" + v}};
       }},
      {"an unknown argument",
       [](const std::string& v) {
         return std::pair{std::vector<std::string>{"x" + v + "2J"}, std::vector<std::string>{}};
       }},
      {"an option's value",
       [](const std::string& v) {
         return std::pair{std::vector<std::string>{"--circle", "1" + v},
                          std::vector<std::string>{}};
       }},
  };
  for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
    for (const Message& m : messages) {
      for (const Form& f : forms) {
        auto [args, env] = m.make(f.bytes);
        env.insert(env.end(), {locale, "SCHNITT_LPT1=" + dir.file("lpt1")});
        Outcome outcome = testsupport::run(
            {testsupport::programPath(), args, testsupport::cleanEnvironment(env)});
        const std::string where = std::string(m.name) + ", " + f.shown + ", " + locale;
        EXPECT_NE(outcome.err.find(f.shown), std::string::npos) << where << ": " << outcome.err;
        for (std::size_t i = 0; i < outcome.err.size(); ++i) {
          const unsigned char c = static_cast<unsigned char>(outcome.err[i]);
          EXPECT_FALSE(c >= 0x80 && c <= 0x9F) << where << ": a C1 byte reached standard error";
        }
      }
    }
  }
}

// A character of a UTF-8 locale stays whole, bytes from 0x80 to 0x9F and all; where the locale is
// not UTF-8, an 8-bit terminal would take those bytes for C1 controls, and they are shown.
TEST(ShownValues, AUtf8CharacterStaysWholeOnlyInAUtf8Locale) {
  TempDir dir;
  const std::string euro = "\xe2\x82\xac";  // 0x82 inside it
  for (const auto& [locale, shown] : {std::pair<std::string, std::string>{"LC_ALL=C.UTF-8", euro},
                                      {"LC_CTYPE=de_DE.utf8", euro},  // before LANG, which is C
                                      {"LC_ALL=C", "\xe2\\x82\xac"},
                                      {"LC_ALL=de_DE.ISO-8859-1", "\xe2\\x82\xac"}}) {
    Outcome outcome = testsupport::run(
        {testsupport::programPath(),
         {"--circle", "1" + euro},
         testsupport::cleanEnvironment({locale, "SCHNITT_LPT1=" + dir.file("lpt1")})});
    EXPECT_NE(outcome.err.find("'1" + shown + "'"), std::string::npos)
        << locale << ": " << outcome.err;
  }
}

// -- The printer port -----------------------------------------------------------------------------

// What stands behind the printer port in a run: the default device in each of its states, or a
// file the user named that holds something.
enum class Port { missing, denied, busy, present, file };

struct PortCase {
  const char* name;
  Port port;
  // The exit status with the plotter copy off and on, as root and as a user without access.
  int rootOff, rootOn, userOff, userOn;
};

class PrinterPort : public testing::TestWithParam<PortCase> {};

// The default port is /dev/lp0, so each run gets a /dev of its own in a mount namespace: the test's
// folder with private nodes, and for a busy port the test's own terminal held exclusive (which
// stops a user, not root). With the copy off nothing reaches the port: the run draws and ends as
// usual, and a file behind the port keeps what it held; with the copy on, the first byte tells.
TEST_P(PrinterPort, WithTheCopyOffIsNeverTouched) {
  const PortCase& c = GetParam();
  if (::geteuid() != 0)
    GTEST_SKIP() << "a /dev of the run's own and a user without access need root";
  if (const std::string why = testsupport::namespacesRefused(CLONE_NEWNS); !why.empty())
    GTEST_SKIP() << "no mount namespace here: " << why;
  TempDir dir;
  const std::string program = testsupport::programForAnotherUser(dir.path());
  ASSERT_NE(program, "");
  const std::string dev = dir.file("dev");
  ASSERT_EQ(::mkdir(dev.c_str(), 0755), 0);
  TempDir nodes;  // where the nodes are made, then moved into the run's /dev
  if (nodes.device("null", 1, 3).empty())
    GTEST_SKIP() << "a device node cannot be made here";
  ASSERT_EQ(::rename(nodes.file("null").c_str(), (dev + "/null").c_str()), 0);
  testsupport::Pty pty;
  std::string terminal;
  if (c.port == Port::denied || c.port == Port::present) {
    ASSERT_EQ(::mknod((dev + "/lp0").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(::chmod((dev + "/lp0").c_str(), c.port == Port::denied ? 0600 : 0666), 0);
  } else if (c.port == Port::busy) {
    std::string why;
    ASSERT_TRUE(pty.open(why)) << why;
    terminal = ::ptsname(pty.master);
    ASSERT_EQ(::fchmod(pty.slave, 0666), 0);
    ASSERT_EQ(::ioctl(pty.slave, TIOCEXCL), 0);
    std::ofstream(dev + "/lp0") << "";  // where the terminal is mounted
  }
  const std::string keep = dir.file("keep.plt");
  std::ofstream(keep) << "keep";
  ASSERT_EQ(::chmod(keep.c_str(), 0644), 0);

  for (bool asUser : {false, true}) {
    for (bool copyOn : {false, true}) {
      std::vector<std::string> env = {"SCHNITT_DISPLAY=offscreen"};
      if (copyOn)
        env.push_back("SCHNITT_PLOTTER=on");
      if (c.port == Port::file)
        env.push_back("SCHNITT_LPT1=" + keep);
      const std::vector<std::string> environment = testsupport::cleanEnvironment(env);
      Outcome outcome = testsupport::run(testsupport::forked([&] {
        std::vector<char*> args = {const_cast<char*>(program.c_str()), nullptr};
        std::vector<char*> vars;
        for (const std::string& v : environment)
          vars.push_back(const_cast<char*>(v.c_str()));
        vars.push_back(nullptr);
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            (!terminal.empty() &&
             ::mount(terminal.c_str(), (dev + "/lp0").c_str(), nullptr, MS_BIND, nullptr) != 0) ||
            ::mount(dev.c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) != 0)
          ::_exit(90);
        if (asUser &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
          ::_exit(91);
        ::execve(program.c_str(), args.data(), vars.data());
        ::_exit(92);
      }));
      if (outcome.status == 90)
        GTEST_SKIP() << "a /dev of the run's own cannot be mounted here";
      const int expected =
          asUser ? (copyOn ? c.userOn : c.userOff) : (copyOn ? c.rootOn : c.rootOff);
      const std::string run =
          std::string(asUser ? "as a user" : "as root") + (copyOn ? ", copy on" : ", copy off");
      EXPECT_EQ(outcome.status, expected) << run << ": " << outcome.out << outcome.err;
      if (expected != 0) {
        const std::string report = "Runtime error " + std::to_string(1000 + expected).substr(1);
        EXPECT_TRUE(outcome.out.starts_with(report)) << run << ": " << outcome.out;
      }
      // A file behind the port is emptied by the plot, and by nothing else.
      if (c.port == Port::file && copyOn && expected == 0)
        EXPECT_TRUE(
            readFile(keep).starts_with("\x1b"
                                       "E"))
            << run;
      else
        EXPECT_EQ(readFile(keep), "keep") << run;
      if (copyOn && c.port == Port::file)
        std::ofstream(keep) << "keep";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, PrinterPort,
    testing::Values(
        // A missing device: nothing attached, not ready at the first byte.
        PortCase{"Missing", Port::missing, 0, 152, 0, 152},
        // A device this user may not open (outside the group lp): the open's code, access denied.
        PortCase{"Denied", Port::denied, 0, 0, 0, 5},
        // Held by another program: the open's code, a general failure of the device.
        PortCase{"Busy", Port::busy, 0, 0, 0, 162}, PortCase{"Present", Port::present, 0, 0, 0, 0},
        // A file the user named: a wrong path stays the open's error, copy or not.
        PortCase{"UserNamedFile", Port::file, 0, 0, 5, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A plotter that stops taking bytes (drawing slowly, out of paper): its terminal's output stopped
// as by XOFF. After two seconds the user is told once what the run waits for; when the plotter
// goes on, every byte of the plot arrives, and nothing more is said.
TEST(StalledPlotter, IsWaitedForWithOneLineAndGetsEveryByte) {
  TempDir dir;
  const std::string plain = dir.file("plain.plt");
  const std::vector<std::string> offscreen = {"SCHNITT_DISPLAY=offscreen", "SCHNITT_PLOTTER=on"};
  auto withPort = [&](const std::string& port) {
    std::vector<std::string> env = offscreen;
    env.push_back("SCHNITT_LPT1=" + port);
    return testsupport::cleanEnvironment(env);
  };
  ASSERT_EQ(testsupport::run({testsupport::programPath(), {}, withPort(plain)}).status, 0);
  const std::string plot = readFile(plain);
  ASSERT_GT(plot.size(), 1000u);

  testsupport::Pty pty;
  std::string why;
  ASSERT_TRUE(pty.open(why)) << why;
  termios raw = pty.found;
  ::cfmakeraw(&raw);  // the plot's bytes as they are
  ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &raw), 0);
  ASSERT_EQ(::tcflow(pty.slave, TCOOFF), 0);
  const std::string plotter = ::ptsname(pty.master);
  testsupport::Child program({testsupport::programPath(), {}, withPort(plotter)});
  ASSERT_TRUE(program.started());
  const std::string line = "schnitt: waiting for the plotter on " + plotter + "\n";
  auto told = [&] {
    program.wait(10);
    return program.err().find(line) != std::string::npos;
  };
  EXPECT_FALSE(testsupport::waitUntil(told, 1500)) << "told before two seconds had passed";
  EXPECT_TRUE(testsupport::waitUntil(told, 5000)) << program.err();
  EXPECT_FALSE(program.ended()) << "the run did not wait for the plotter";

  ASSERT_EQ(::tcflow(pty.slave, TCOON), 0);
  std::string arrived;
  while (!program.wait(0))
    arrived += pty.shown(20);
  arrived += pty.shown(50);
  EXPECT_EQ(program.status(), 0) << program.out();
  EXPECT_EQ(program.err(), line) << "said more than once";
  EXPECT_TRUE(arrived == plot) << arrived.size() << " of " << plot.size() << " bytes arrived";
}

// -- A terminal left non-blocking -----------------------------------------------------------------

// The picture in the terminal, drawn on a pseudo terminal of 80 x 24 cells whose description
// another program left non-blocking (as the shell shares it, so does the run).
class NonBlockingTerminal : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(pty_.open(why)) << why;
    ASSERT_TRUE(pty_.resize(80, 24));
    before_ = pty_.settings();
  }

  // Runs the terminal display to its end, typing a key whenever the terminal has shown nothing new
  // for a while (the key wait empties the keys typed before it). `stalledMs` stops the terminal's
  // output from the start for that long; -1, for good.
  Outcome run(bool nonBlocking, int stalledMs) {
    if (nonBlocking) {
      const int flags = ::fcntl(pty_.slave, F_GETFL);
      EXPECT_EQ(::fcntl(pty_.slave, F_SETFL, flags | O_NONBLOCK), 0);
    }
    if (stalledMs != 0) {
      EXPECT_EQ(::tcflow(pty_.slave, TCOOFF), 0);
    }
    testsupport::Launch launch{
        testsupport::programPath(),
        {},
        testsupport::cleanEnvironment(
            {"SCHNITT_DISPLAY=terminal", "TERM=linux", "SCHNITT_LPT1=" + dir_.file("lpt1")})};
    launch.stdinFd = launch.stdoutFd = pty_.slave;
    testsupport::Child program(launch);
    if (stalledMs > 0) {
      EXPECT_FALSE(program.wait(stalledMs)) << "ended while the terminal was stopped";
      EXPECT_EQ(::tcflow(pty_.slave, TCOON), 0);
    }
    std::string shown;
    while (!program.wait(0)) {
      std::string more = pty_.shown(stalledMs < 0 ? 100 : 300);
      if (more.empty() && stalledMs >= 0)
        pty_.type("x");
      shown += more;
    }
    shown += pty_.shown(50);
    return {program.status(), shown, program.err()};
  }

  // What the terminal showed up to the end of the graphics screen (the key's echo comes after).
  static std::string untilTheEnd(const std::string& shown) {
    const std::string end = "\x1b[?1049l";
    std::size_t at = shown.rfind(end);
    return at == std::string::npos ? shown : shown.substr(0, at + end.size());
  }

  TempDir dir_;
  testsupport::Pty pty_;
  termios before_{};
};

// A terminal that takes nothing for a second: the run waits for it, and the whole picture and the
// restoring sequences arrive as on a terminal that blocks.
TEST_F(NonBlockingTerminal, GetsTheWholePictureAndTheRestoringSequences) {
  const Outcome plain = run(false, 0);
  if (plain.status == 1)
    GTEST_SKIP() << "no terminal display in this build: " << plain.out << plain.err;
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_NE(plain.out.find("\x1b[?1049l"), std::string::npos) << "the graphics screen never ended";
  const Outcome stalled = run(true, 1000);
  EXPECT_EQ(stalled.status, 0) << stalled.err;
  EXPECT_EQ(stalled.err, "");
  EXPECT_TRUE(untilTheEnd(stalled.out) == untilTheEnd(plain.out))
      << stalled.out.size() << " bytes shown, " << plain.out.size() << " without the stop";
  EXPECT_TRUE(testsupport::sameSettings(pty_.settings(), before_));
}

// A terminal that never takes anything: the run ends by itself after a bounded wait, with one line
// and the console's error for a device that is not ready, and the terminal's settings as they were.
TEST_F(NonBlockingTerminal, ThatTakesNothingEndsTheRunWithItsSettingsRestored) {
  const Outcome stalled = run(true, -1);
  EXPECT_EQ(stalled.status, 152) << stalled.err;
  EXPECT_EQ(stalled.err,
            "schnitt: the terminal has taken no output for five seconds; ending the "
            "run\n");
  EXPECT_TRUE(testsupport::sameSettings(pty_.settings(), before_));
}

// -- Closed standard descriptors ------------------------------------------------------------------

struct ClosedCase {
  const char* name;
  const char* redirection;
  const char* display;  // how the run shows its screen
  int status;           // the run's usual status with that display
};

class ClosedDescriptor : public testing::TestWithParam<ClosedCase> {};

// Without its standard descriptor the run would open its plot file on that number and write into
// it what belongs there: "Graphics not initialised" for standard output, the screenshot's error
// line for standard error. The plot file must stay empty and the run end as usual.
TEST_P(ClosedDescriptor, LeavesThePlotFileEmptyAndTheRunAsUsual) {
  const ClosedCase& c = GetParam();
  TempDir dir;
  const std::string lpt1 = dir.file("lpt1");
  const std::string shot = dir.file("missing/screen.png");  // an error line to be written
  Outcome outcome =
      testsupport::run(throughShell(std::string("exec ") + c.redirection,
                                    {c.display, "SDL_VIDEODRIVER=no-such-video-driver",
                                     "SCHNITT_LPT1=" + lpt1, "SCHNITT_SCREENSHOT=" + shot}));
  EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
  EXPECT_TRUE(std::filesystem::exists(lpt1));
  EXPECT_EQ(readFile(lpt1), "") << "written into the plot file";
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ClosedDescriptor,
    testing::Values(ClosedCase{"Input", "<&-", "SCHNITT_DISPLAY=offscreen", 0},
                    // A window that cannot open: the graphics start fails with its message.
                    ClosedCase{"Output", ">&-", "SCHNITT_DISPLAY=window", 1},
                    ClosedCase{"Error", "2>&-", "SCHNITT_DISPLAY=offscreen", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The terminal's settings as `stty -g` prints them, read through the terminal given as input.
std::string sttySettings(int terminal) {
  const std::string stty = testsupport::findExecutable("stty");
  if (stty.empty())
    return "";
  Outcome outcome = testsupport::run({stty, {"-g"}, testsupport::cleanEnvironment({}), terminal});
  return outcome.status == 0 ? outcome.out : "";
}

bool isRaw(int terminal) {
  termios t{};
  return ::tcgetattr(terminal, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0;
}

// -- Bytes a terminal or a paste may send -------------------------------------------------------

// The run of the program with `input` on standard input, through a pipe or a pseudo terminal;
// whether the terminal was left as it was found, where there is one.
struct KeyRun {
  Outcome outcome;
  bool terminalKept = true;
};

KeyRun runWithKeys(const std::vector<std::string>& args, const std::string& input, bool terminal) {
  TempDir dir;
  testsupport::Launch launch{
      testsupport::programPath(), args,
      testsupport::cleanEnvironment(
          {"SCHNITT_DISPLAY=offscreen", "TERM=xterm", "SCHNITT_LPT1=" + dir.file("lpt1")})};
  KeyRun result;
  if (!terminal) {
    // A pipe that holds all of it before the run reads any.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0 ||
        ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(input.size()) + 4096) < 0 ||
        ::write(ends[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
      result.outcome.status = -1;
      result.outcome.err = std::string("no pipe for the input: ") + std::strerror(errno);
      return result;
    }
    ::close(ends[1]);
    launch.stdinFd = ends[0];
    result.outcome = testsupport::run(launch);
    ::close(ends[0]);
    return result;
  }
  testsupport::Pty pty;
  std::string why;
  if (!pty.open(why)) {
    result.outcome.status = -1;
    result.outcome.err = why;
    return result;
  }
  const std::string before = sttySettings(pty.slave);
  launch.stdinFd = pty.slave;
  testsupport::Child program(launch);
  testsupport::waitUntil([&] { return isRaw(pty.slave) || program.wait(0); });
  // Typed as fast as the terminal takes it, until the run ends and takes no more.
  ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
  std::size_t typed = 0;
  while (typed < input.size() && !program.wait(0)) {
    ssize_t n = ::write(pty.master, input.data() + typed, input.size() - typed);
    if (n > 0)
      typed += static_cast<std::size_t>(n);
    else
      program.wait(5);
  }
  program.wait(10000);
  result.outcome.status = program.ended() ? program.status() : -2;
  result.outcome.out = program.out();
  result.outcome.err = program.err();
  result.terminalKept = before.empty() || sttySettings(pty.slave) == before;
  return result;
}

// 30,000 ESC bytes at once (a paste, a program writing into the terminal) are Esc keys one after
// another: the first ends a plain run and an exploration alike, which print what they print after
// a plain Esc, and the terminal is left as it was.
TEST(EscBurst, IsARunOfEscKeysOnAPipeAndOnATerminal) {
  const std::string burst(30000, '\x1b');
  for (bool explore : {false, true}) {
    const std::vector<std::string> args =
        explore ? std::vector<std::string>{"--explore"} : std::vector<std::string>{};
    for (bool terminal : {false, true}) {
      const std::string where = std::string(explore ? "exploring" : "plain") +
                                (terminal ? " on a terminal" : " on a pipe");
      const KeyRun esc = runWithKeys(args, "\x1b", terminal);
      const KeyRun run = runWithKeys(args, burst, terminal);
      EXPECT_EQ(run.outcome.status, 0) << where << ": " << run.outcome.err;
      EXPECT_EQ(run.outcome.out, esc.outcome.out) << where;
      EXPECT_TRUE(run.terminalKept) << where;
    }
  }
}

// A sequence the program has no key for (a mouse report in an older form, the keypad's 5, a
// bracketed paste's marks, a focus report, CSI u, F13, Menu, a string, one far too long) is passed
// over while exploring: the step after it is taken, the q after that ends the exploration, and the
// step after the q is not.
TEST(UnknownSequences, ArePassedOverWhileExploringAndTheNextQEndsIt) {
  const std::string select = "\t\t";         // the centre
  const std::string tail = "\x1b[Dq\x1b[D";  // one step left, q, and a step that must not count
  const KeyRun plain = runWithKeys({"--explore"}, select + tail, false);
  ASSERT_EQ(plain.outcome.status, 0) << plain.outcome.err;
  ASSERT_EQ(plain.outcome.out.rfind("schnitt --line", 0), 0u) << plain.outcome.out;
  std::string manyParameters = "\x1b[";
  for (int i = 0; i < 100000; ++i)
    manyParameters += "1;";
  manyParameters += "m";
  const std::pair<const char*, std::string> sequences[] = {
      {"X10 mouse press and release", "\x1b[M !!\x1b[M#!!"},
      {"urxvt mouse press and release", "\x1b[32;5;5M\x1b[35;5;5M"},
      {"keypad 5", "\x1b[E"},
      {"keypad 5, application mode", "\x1bOE"},
      {"bracketed paste marks", "\x1b[200~\x1b[201~"},
      {"focus in and out", "\x1b[I\x1b[O"},
      {"CSI u", "\x1b[97;5u"},
      {"F13", "\x1b[25~"},
      {"Menu", "\x1b[29~"},
      {"a late answer", "\x1b[?62;22c"},
      {"OSC string", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
      {"DCS string", "\x1bP1$r0m\x1b\\"},
      {"intermediates", "\x1b[1 q"},
      {"10^5 parameters", manyParameters},
      {"a 1000-byte string", "\x1b]" + std::string(1000, 'x') + "\x07"},
  };
  for (const auto& [name, sequence] : sequences) {
    for (bool terminal : {false, true}) {
      const KeyRun run = runWithKeys({"--explore"}, select + sequence + tail, terminal);
      EXPECT_EQ(run.outcome.status, 0) << name << ": " << run.outcome.err;
      EXPECT_EQ(run.outcome.out, plain.outcome.out) << name << (terminal ? ", terminal" : "");
      EXPECT_TRUE(run.terminalKept) << name;
    }
  }
}

// -- Signals at the key wait on a terminal --------------------------------------------------------

struct SignalCase {
  const char* name;
  int number;
};

class EndingSignal : public testing::TestWithParam<SignalCase> {};

// Whatever signal ends the run, the terminal is as it was, and the run ends by that signal.
TEST_P(EndingSignal, LeavesTheTerminalAsItWasAndEndsByTheSignal) {
  const SignalCase& c = GetParam();
  testsupport::Pty pty;
  std::string why;
  ASSERT_TRUE(pty.open(why)) << why;
  const std::string before = sttySettings(pty.slave);
  if (before.empty())
    GTEST_SKIP() << "stty cannot read the terminal";
  TempDir dir;
  // No core file for the signals whose default action dumps one.
  testsupport::Launch launch =
      throughShell("ulimit -c 0", {"SCHNITT_DISPLAY=offscreen", "SCHNITT_LPT1=" + dir.file("lpt1"),
                                   "SCHNITT_SCREENSHOT=" + dir.file("screen.png"), "TERM=xterm"});
  launch.stdinFd = launch.stdoutFd = launch.stderrFd = pty.slave;
  testsupport::Child program(launch);

  // The key wait has switched the terminal to raw.
  testsupport::waitUntil([&] { return isRaw(pty.slave) || program.wait(0); });
  ASSERT_TRUE(isRaw(pty.slave)) << "the run never waited for a key";
  ASSERT_EQ(::kill(program.pid(), c.number), 0);
  ASSERT_TRUE(program.wait(10000)) << "the run did not end";
  EXPECT_EQ(program.status(), 128 + c.number);
  EXPECT_EQ(sttySettings(pty.slave), before) << "the terminal was left changed";

  // What the terminal shows: no report of a floating-point fault, for a SIGFPE either.
  const std::string shown = pty.shown(100);
  EXPECT_EQ(shown.find("Runtime error"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignal,
    testing::Values(
        SignalCase{"HUP", SIGHUP}, SignalCase{"INT", SIGINT}, SignalCase{"QUIT", SIGQUIT},
        SignalCase{"ILL", SIGILL}, SignalCase{"TRAP", SIGTRAP}, SignalCase{"ABRT", SIGABRT},
        SignalCase{"BUS", SIGBUS}, SignalCase{"FPE", SIGFPE}, SignalCase{"USR1", SIGUSR1},
        SignalCase{"SEGV", SIGSEGV}, SignalCase{"USR2", SIGUSR2}, SignalCase{"ALRM", SIGALRM},
        SignalCase{"TERM", SIGTERM}, SignalCase{"STKFLT", SIGSTKFLT}, SignalCase{"XCPU", SIGXCPU},
        SignalCase{"VTALRM", SIGVTALRM}, SignalCase{"PROF", SIGPROF}, SignalCase{"IO", SIGIO},
        SignalCase{"PWR", SIGPWR}, SignalCase{"SYS", SIGSYS}, SignalCase{"RTMIN", SIGRTMIN},
        SignalCase{"RTMAX", SIGRTMAX}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
