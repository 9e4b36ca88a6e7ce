// Every failure of the plot channel that can be made for real ends the run with its code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>  // unshare: a mount namespace of the child's own
#include <signal.h>
#include <sys/mount.h>  // a tiny file system that fills up
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>  // makedev
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plot/plot.h"
#include "tests/plot/plotter/scratch_channel.h"
#include "tests/support/runtime_error.h"

namespace {

using plottertest::ChannelTest;
using plottertest::fileSize;
using plottertest::runInChild;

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
