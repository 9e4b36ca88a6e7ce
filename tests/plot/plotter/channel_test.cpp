// The plot channel's names, its opening and reopening, and when its bytes reach a file or a device;
// and every failure of the channel that can be made for real, which ends the run with its code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>  // unshare: a mount namespace of the child's own
#include <signal.h>
#include <sys/mount.h>  // a tiny file system that fills up
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>  // makedev
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ports/console.h"
#include "plot/plot.h"
#include "tests/plot/plotter/scratch_channel.h"
#include "tests/support/runtime_error.h"

namespace {

using plottertest::ChannelTest;
using plottertest::fileSize;
using plottertest::readFile;
using plottertest::runInChild;

TEST_F(ChannelTest, PortSelectorsNameTheChannel) {
  auto com1 = dir_ / "com1.plt";
  auto lpt1 = dir_ / "lpt1.plt";
  setenv("SCHNITT_COM1", com1.c_str(), 1);
  setenv("SCHNITT_LPT1", lpt1.c_str(), 1);
  mode_t old = umask(022);

  openPlotChannel(channelCom1);
  EXPECT_EQ(plotState.plotChannel.name().str(), "COM1");
  EXPECT_TRUE(plotState.plotChannel.isOpen());
  EXPECT_FALSE(plotState.plotChannel.isDevice());
  penUpMove({1, 2});

  openPlotChannel(channelLpt1);  // the serial port's file gets its bytes at this reopening
  EXPECT_EQ(plotState.plotChannel.name().str(), "Lpt1");
  penUpMove({3, 4});
  closePlotChannel();
  umask(old);

  EXPECT_FALSE(plotState.plotChannel.isOpen());
  EXPECT_EQ(readFile(com1), "PU;PA1,2;");
  EXPECT_EQ(readFile(lpt1), "PU;PA3,4;");
  struct stat st {};
  ASSERT_EQ(stat(lpt1.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A file behind a port name is opened as the port is, but emptied only when its first byte is
// written: a run that never writes to the port (the plotter copy off) leaves it as it was.
TEST_F(ChannelTest, AnyOtherSelectorReopensTheSameNameWhoseFileIsEmptiedAtItsFirstByte) {
  auto file = dir_ / "lpt1.plt";
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fputs("left over from an earlier run", f);
    std::fclose(f);
  }
  setenv("SCHNITT_LPT1", file.c_str(), 1);
  openPlotChannel(channelLpt1);
  openPlotChannel(channelLpt1);
  EXPECT_EQ(readFile(file), "left over from an earlier run") << "opening keeps the file";

  for (std::int16_t selector : {3, -1}) {
    for (int i = 0; i < 10; ++i)
      penUpMove({1000, 2000});  // 150 bytes: 22 of them still buffered
    EXPECT_EQ(fileSize(file), 128u) << "emptied before the first buffer";
    openPlotChannel(selector);
    EXPECT_EQ(plotState.plotChannel.name().str(), "Lpt1");
    EXPECT_EQ(fileSize(file), 150u) << "written out, closed and kept until written again";
  }
  penUpMove({-5, 0});
  closePlotChannel();
  EXPECT_EQ(readFile(file), "PU;PA-5,0;");
}

TEST_F(ChannelTest, FileChannelWritesWholeBuffersUntilTheClose) {
  auto file = dir_ / "plot.plt";
  setenv("SCHNITT_LPT1", file.c_str(), 1);
  plotLibraryInit();
  std::string expected;
  for (int i = 0; i < 20; ++i) {  // 20 moves of 15 bytes: 300 bytes
    penUpMove({1000, 2000});
    expected += "PU;PA1000,2000;";
    std::size_t written = expected.size() / 128 * 128;
    ASSERT_EQ(fileSize(file), written) << "after " << expected.size() << " bytes";
  }
  EXPECT_EQ(fileSize(file), 256u);
  closePlotChannel();
  EXPECT_EQ(readFile(file), expected);
}

// A pseudo terminal stands in for the port: a character device whose master side shows what the
// device has been handed.
class DeviceChannel : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    termios raw{};
    cfmakeraw(&raw);
    char name[256];
    ASSERT_EQ(openpty(&master_, &slave_, name, &raw, nullptr), 0);
    setenv("SCHNITT_LPT1", name, 1);
  }
  void TearDown() override {
    ChannelTest::TearDown();
    close(slave_);
    close(master_);
  }

  // What the device has been handed so far (nothing pending beyond a short wait).
  std::string received() {
    std::string got;
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, got.empty() ? 1000 : 50) > 0) {
      char buffer[512];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0)
        break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(DeviceChannel, EveryWriteReachesTheDeviceWhenItEnds) {
  plotLibraryInit();
  EXPECT_TRUE(plotState.plotChannel.isDevice());
  penUpMove({1000, 2000});
  EXPECT_EQ(received(), "PU;PA1000,2000;");
  penDownMove({-1, 0}, 15);
  EXPECT_EQ(received(), "SP15;PD;PA-1,0;");
  for (int i = 0; i < 9; ++i)
    penUpMove({1000, 2000});  // 135 bytes: past one full buffer
  EXPECT_EQ(received().size(), 135u);
  closePlotChannel();
}

struct PromptCase {
  const char* name;
  std::string typed;     // what standard input holds
  std::string fileName;  // the plot file expected, relative to the folder; empty: standard output
};

TEST_F(ChannelTest, PromptAsksForThePlotFileAndOpensIt) {
  const std::string lineText = " Geben Sie Pfad und Name mit Erweiterung der Plotdatei ein:";
  const std::string askText = " z.B.: A:\\logar1.dat:   ";
  ASSERT_EQ(lineText.size(), 59u);
  ASSERT_EQ(askText.size(), 24u);
  const std::string prompt = "\n\n" + lineText + "\n" + askText;

  const std::string dir = dir_.string() + "/";
  const std::string longName = dir + std::string(100 - dir.size(), 'n');
  ASSERT_LT(dir.size(), 79u);
  setenv("SCHNITT_LPT1", (dir + "lpt1.plt").c_str(), 1);

  const PromptCase cases[] = {
      {"typed name", dir + "typed.plt\n", "typed.plt"},
      {"name of more than 79 characters", longName + "\n",
       longName.substr(dir.size(), 79 - dir.size())},
      {"the printer port by name", "LPT1\n", "lpt1.plt"},
      {"empty line", "\n", ""},
      {"end of input", "", ""},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = runInChild(
        [] {
          consoleStart();
          openPlotChannel(channelPrompt);
          if (!(plotState.plotChannel.name() == plotState.plotFileName))
            _exit(1);
          penUpMove({1, 2});
          closePlotChannel();
          // The program's own standard output is still open after the channel's close.
          if (write(STDOUT_FILENO, "|after", 6) != 6)
            _exit(2);
        },
        c.typed);
    EXPECT_EQ(result.status, 0);
    if (c.fileName.empty()) {
      EXPECT_EQ(result.out, prompt + "PU;PA1,2;|after");
    } else {
      EXPECT_EQ(result.out, prompt + "|after");
      EXPECT_EQ(readFile(dir + c.fileName), "PU;PA1,2;");
      std::filesystem::remove(dir + c.fileName);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(longName));
}

// -- Failures -------------------------------------------------------------------------------------

void openLpt1On(const std::string& path) {
  setenv("SCHNITT_LPT1", path.c_str(), 1);
  openPlotChannel(channelLpt1);
}

// 300 bytes of moves: two full buffers and 44 bytes more.
void plot300Bytes() {
  for (int i = 0; i < 20; ++i)
    penUpMove({1000, 2000});
  closePlotChannel();
}

void limitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);  // a file past the limit is then a short write, not a death
  rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

struct FailureCase {
  const char* name;
  int code;
  // Runs in the child, given the test's folder; must end the run.
  std::function<void(const std::filesystem::path&)> run;
  // How many bytes the plot file holds afterwards (-1: no plot file to look at).
  long fileBytes = -1;
  bool needsRoot = false;  // makes a device node
};

class ChannelFailure : public ChannelTest {};

TEST_F(ChannelFailure, EndsTheRunWithTheCodeAndWritesNothingMore) {
  const std::vector<FailureCase> cases = {
      {"missing directory", 3,
       [](const std::filesystem::path& dir) { openLpt1On(dir / "missing" / "plot.plt"); }},
      {"file below a plain file", 3,
       [](const std::filesystem::path& dir) {
         std::fclose(std::fopen((dir / "plain").c_str(), "w"));
         openLpt1On(dir / "plain" / "plot.plt");
       }},
      {"directory as the name", 5, [](const std::filesystem::path& dir) { openLpt1On(dir); }},
      {"no descriptor left", 4,
       [](const std::filesystem::path& dir) {
         int lowest = dup(0);  // the lowest free descriptor
         close(lowest);
         rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
         setrlimit(RLIMIT_NOFILE, &limit);
         openLpt1On(dir / "plot.plt");
       }},
      {"file size limit: the second buffer finds no room", 101,
       [](const std::filesystem::path& dir) {
         limitFileSize(128);
         openLpt1On(dir / "plot.plt");
         plot300Bytes();
       },
       128},
      {"file size limit: the second buffer fits in part", 101,
       [](const std::filesystem::path& dir) {
         limitFileSize(200);
         openLpt1On(dir / "plot.plt");
         plot300Bytes();
       },
       200},
      {"full device", 159,
       [](const std::filesystem::path& dir) {
         // A node of the full device of our own: every write to it fails with ENOSPC.
         if (mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
           _exit(1);
         openLpt1On(dir / "full");
         penUpMove({1, 2});
       },
       -1, true},
      {"terminal whose other side has gone", 160,
       [](const std::filesystem::path&) {
         int master = -1;
         int slave = -1;
         char name[256];
         if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
           return;
         openLpt1On(name);
         close(master);
         penUpMove({1, 2});
       }},
      {"FIFO without a reader", 152,
       [](const std::filesystem::path& dir) {
         mkfifo((dir / "fifo").c_str(), 0666);
         openLpt1On(dir / "fifo");
       }},
      {"reopening before the channel had a name", 102,
       [](const std::filesystem::path&) { openPlotChannel(3); }},
  };

  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) {
      std::printf("skipped \"%s\": device nodes need root\n", c.name);
      continue;
    }
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    auto result = runInChild([&] { c.run(dir_); });
    EXPECT_EQ(result.status, c.code);
    EXPECT_TRUE(testsupport::isRuntimeErrorReport(result.out, c.code)) << result.out;
    if (c.fileBytes >= 0) {
      EXPECT_EQ(fileSize(dir_ / "plot.plt"), std::uintmax_t(c.fileBytes));
    }
  }
}

// A file system that is full: a tiny tmpfs mounted in a mount namespace of the child's own, so
// nothing of it is seen outside. Where the child may not make one, there is nothing to test.
bool mountTinyFileSystem(const std::filesystem::path& at) {
  std::filesystem::create_directory(at);
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4k") == 0;
}

TEST_F(ChannelFailure, AFullFileSystemIsDiskFull) {
  const std::filesystem::path small = dir_ / "small";
  if (runInChild([&] { _exit(mountTinyFileSystem(small) ? 0 : 1); }).status != 0)
    GTEST_SKIP() << "no mount namespace with a tmpfs can be made here (needs CAP_SYS_ADMIN)";
  auto result = runInChild([&] {
    if (!mountTinyFileSystem(small))
      _exit(1);
    openLpt1On(small / "plot.plt");
    for (int i = 0; i < 1000; ++i)  // 15,000 bytes for a file system of 4 KiB
      penUpMove({1000, 2000});
    closePlotChannel();
  });
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(testsupport::isRuntimeErrorReport(result.out, 101)) << result.out;
}

// Where the printer port's device does not exist, the port has nothing attached: the open
// succeeds, and only a byte that must reach the printer finds it not ready.
TEST_F(ChannelFailure, PortWithNothingAttached) {
  if (access("/dev/lp0", F_OK) == 0)
    GTEST_SKIP() << "this machine has a printer port";
  unsetenv("SCHNITT_LPT1");

  auto quiet = runInChild([] {
    plotLibraryInit();
    if (!plotState.plotChannel.isOpen() || !plotState.plotChannel.isDevice())
      _exit(1);
    closePlotChannel();
  });
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");

  auto writing = runInChild([] {
    plotLibraryInit();
    penUpMove({1, 2});
  });
  EXPECT_EQ(writing.status, 152);
  EXPECT_TRUE(testsupport::isRuntimeErrorReport(writing.out, 152)) << writing.out;
  EXPECT_FALSE(std::filesystem::exists("/dev/lp0")) << "the missing port is never created";
}

}  // namespace
