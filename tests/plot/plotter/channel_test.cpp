// The plot channel's names, its opening and reopening, and when its bytes reach a file or a device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "plot/plot.h"
#include "tests/plot/plotter/scratch_channel.h"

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

}  // namespace
