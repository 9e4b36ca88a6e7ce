// The screenshot read back with libpng, and the calls that end the run without a started screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>           // PNG_COLOR_TYPE_PALETTE
#include <sys/resource.h>  // RLIMIT_FSIZE: a file that may not grow
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>  // makedev, major, minor: the private device nodes
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/runtime/runtime.h"
#include "platform/screen/graphics.h"
#include "platform/screen/screenshot.h"
#include "tests/support/child.h"
#include "tests/support/openat_fault.h"  // defines this program's openat
#include "tests/support/png.h"
#include "tests/support/tempdir.h"
#include "tests/support/terminal.h"

namespace {

using testsupport::forked;
using testsupport::Outcome;
using testsupport::readFile;
using testsupport::StoredPng;
using testsupport::TempDir;

std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

void startOffscreen() {
  setenv("SCHNITT_DISPLAY", "offscreen", 1);
  displayStart();
  std::int16_t driver = gfxDriverDetect, mode = 0;
  gfxStart(driver, mode, "");
}

// The file as it is stored; empty rows when libpng refuses it.
StoredPng storedPng(const std::string& path) {
  StoredPng png;
  std::string why;
  if (!testsupport::readStoredPng(path, png, why))
    ADD_FAILURE() << why;
  return png;
}

TEST(Screenshot, IsTheFramebufferAsAnIndexedPngWithTheSixteenColours) {
  TempDir dir("schnitt-screen");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("shot.png");
  setenv("SCHNITT_SCREENSHOT", path.c_str(), 1);
  startOffscreen();
  ASSERT_TRUE(gfxActive());
  for (int colour = 0; colour < 16; ++colour) {
    gfxSetColour(static_cast<std::int16_t>(colour));
    gfxLine(static_cast<std::int16_t>(colour * 40), 0, 639, 479);
    gfxText(static_cast<std::int16_t>(colour * 9), static_cast<std::int16_t>(colour * 30), "Ag");
  }
  Framebuffer drawn = gfxFramebuffer();
  gfxClose();
  unsetenv("SCHNITT_SCREENSHOT");

  const StoredPng png = storedPng(path);
  EXPECT_EQ(png.width, 640u);
  EXPECT_EQ(png.height, 480u);
  EXPECT_EQ(png.bitDepth, 4);  // the 16 colours in four bits a pixel
  EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(png.palette.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ(png.palette[i], paletteRgb[i]) << "palette entry " << i;
  EXPECT_TRUE(png.rows == testsupport::frameColours(drawn));
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"shot.png"}) << "a temporary file was left";
}

// A screenshot that cannot be written is told in one line; the run goes on and ends as before.
TEST(Screenshot, AFailedWriteIsToldOnStandardErrorAndLeavesNothingBehind) {
  TempDir dir("schnitt-screen");
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(::mkdir(dir.file("a-directory").c_str(), 0777), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {{dir.file("missing/shot.png"), "No such file or directory"},
                        {dir.file("a-directory"), "Is a directory"}};
  for (const Case& c : cases) {
    setenv("SCHNITT_SCREENSHOT", c.path.c_str(), 1);
    EXPECT_EXIT(
        {
          startOffscreen();
          gfxClose();
          std::exit(gfxActive() ? 3 : 0);
        },
        testing::ExitedWithCode(0),
        "^schnitt: screenshot not written to " + c.path + ": " + c.reason + "\n$");
  }
  unsetenv("SCHNITT_SCREENSHOT");
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"a-directory"});
}

// A run that ends on an error still closes the screen, and the screenshot shows it as it was left.
TEST(Screenshot, IsWrittenWhenTheRunEndsOnAnError) {
  TempDir dir("schnitt-screen");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("shot.png");
  setenv("SCHNITT_SCREENSHOT", path.c_str(), 1);
  EXPECT_EXIT(
      {
        startOffscreen();
        gfxSetColour(2);
        gfxLine(0, 10, 639, 10);
        runError(207);
      },
      testing::ExitedWithCode(207), "");
  unsetenv("SCHNITT_SCREENSHOT");
  const StoredPng png = storedPng(path);
  ASSERT_EQ(png.rows.size(), std::size_t{640 * 480});
  EXPECT_EQ(png.rows[10 * 640 + 320], 2);
  EXPECT_EQ(png.rows[11 * 640 + 320], 0);
}

// -- What stands at the path
// ------------------------------------------------------------------------

struct stat statOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

std::string linkText(const std::string& path) {
  char text[512];
  ssize_t n = ::readlink(path.c_str(), text, sizeof text);
  return n < 0 ? "" : std::string(text, static_cast<std::size_t>(n));
}

Framebuffer pattern() {
  Framebuffer frame;
  for (int y = 0; y < Framebuffer::height; ++y)
    for (int x = 0; x < Framebuffer::width; ++x)
      frame.set(x, y, static_cast<std::uint8_t>((x / 40 + y / 30) % 16));
  return frame;
}

// A folder of the test's own, with what a case puts at the path.
class ScreenshotTarget : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // The bytes a plain write gives, to compare with what arrived elsewhere.
    std::string error;
    ASSERT_TRUE(writeScreenshot(frame_, at("reference.png"), error)) << error;
    png_ = readFile(at("reference.png"));
    ASSERT_GT(png_.size(), 8u);
    std::remove(at("reference.png").c_str());
  }
  void TearDown() override {
    if (reader_ >= 0)
      ::close(reader_);
  }
  std::string at(const std::string& name) const { return dir_.file(name); }

  // Writes to the name; the reason of a failure, "" on success. Never leaves a temporary file.
  std::string write(const std::string& name) {
    std::string error;
    bool written = writeScreenshot(frame_, at(name), error);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
      EXPECT_EQ(entry.path().filename().string().find(".schnitt-"), std::string::npos)
          << "left: " << entry.path();
    return written ? "" : error;
  }

  bool needRoot() {
    if (::geteuid() == 0)
      return true;
    std::cout << "Device nodes need root: not checked.\n";
    return false;
  }

  TempDir dir_{"schnitt-screen"};
  Framebuffer frame_ = pattern();
  std::string png_;
  int reader_ = -1;
};

TEST_F(ScreenshotTarget, ARegularFileOrANewNameIsReplacedWhole) {
  EXPECT_EQ(write("new.png"), "");
  EXPECT_EQ(readFile(at("new.png")), png_);

  std::FILE* old = std::fopen(at("old.png").c_str(), "w");
  std::fputs(std::string(100000, 'x').c_str(), old);
  std::fclose(old);
  const ino_t before = statOf(at("old.png")).st_ino;
  EXPECT_EQ(write("old.png"), "");
  EXPECT_EQ(readFile(at("old.png")), png_);
  EXPECT_NE(statOf(at("old.png")).st_ino, before) << "written over in place, not replaced";
}

TEST_F(ScreenshotTarget, ASymbolicLinkIsFollowedAndLeftStanding) {
  ASSERT_EQ(::mkdir(at("sub").c_str(), 0777), 0);
  std::fclose(std::fopen(at("file.png").c_str(), "w"));
  ASSERT_EQ(::symlink("file.png", at("to-file").c_str()), 0);
  ASSERT_EQ(::symlink("missing.png", at("to-missing").c_str()), 0);
  // Relative links are read from their own folder, and a chain is followed to its end.
  ASSERT_EQ(::symlink("../to-missing", at("sub/chain").c_str()), 0);

  EXPECT_EQ(write("to-file"), "");
  EXPECT_EQ(readFile(at("file.png")), png_);
  EXPECT_EQ(linkText(at("to-file")), "file.png");

  EXPECT_EQ(write("to-missing"), "");
  EXPECT_EQ(readFile(at("missing.png")), png_);
  EXPECT_EQ(linkText(at("to-missing")), "missing.png");

  std::remove(at("missing.png").c_str());
  EXPECT_EQ(write("sub/chain"), "");
  EXPECT_EQ(readFile(at("missing.png")), png_);
  EXPECT_EQ(linkText(at("sub/chain")), "../to-missing");

  ASSERT_EQ(::symlink("loop-b", at("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", at("loop-b").c_str()), 0);
  EXPECT_EQ(write("loop-a"), "Too many levels of symbolic links");
  EXPECT_EQ(linkText(at("loop-a")), "loop-b");
}

// A link is followed only as the kernel's rule for protected links allows, whatever the kernel's
// own setting: in a sticky folder that anyone may write to, only a link of the user running or of
// the folder's owner. Every case links to a file of its own, which a refused link leaves as it was.
TEST_F(ScreenshotTarget, ALinkIsFollowedOnlyWhereTheProtectedLinksRuleAllows) {
  if (!needRoot())
    GTEST_SKIP() << "links of other users need root";
  constexpr uid_t folderOwner = 65533;
  constexpr uid_t stranger = 65534;
  const uid_t me = ::geteuid();
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t linkOwner;
    bool followed;
  };
  const Case cases[] = {
      {"a stranger's link in a shared sticky folder", 01777, stranger, false},
      {"my own link there", 01777, me, true},
      {"the folder owner's link there", 01777, folderOwner, true},
      {"a stranger's link in a sticky folder only its owner writes to", 01755, stranger, true},
      {"a stranger's link in a shared folder without the sticky bit", 0777, stranger, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = at("folder" + std::to_string(n));
    const std::string victim = at("victim" + std::to_string(n++));
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), folderOwner, folderOwner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    std::ofstream(victim) << "keep";
    // The name itself a link to the victim, and a folder on the way a link to the test's own.
    const std::pair<std::string, std::string> links[] = {{victim, folder + "/shot.png"},
                                                         {dir_.path(), folder + "/sub"}};
    for (const auto& [to, link] : links) {
      ASSERT_EQ(::symlink(to.c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    }
    const std::string refused = "the symbolic link " + folder +
                                "/shot.png belongs to another user in a sticky folder that "
                                "anyone may write to; it is not followed";
    std::string error;
    EXPECT_EQ(writeScreenshot(frame_, folder + "/shot.png", error), c.followed) << c.name;
    EXPECT_EQ(error, c.followed ? "" : refused) << c.name;
    EXPECT_EQ(readFile(victim), c.followed ? png_ : "keep") << c.name;
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/shot.png")) << c.name;
    // A link on the way to the name is held to the same rule.
    std::remove(at("behind.png").c_str());
    error.clear();
    EXPECT_EQ(writeScreenshot(frame_, folder + "/sub/behind.png", error), c.followed) << c.name;
    EXPECT_EQ(std::filesystem::exists(at("behind.png")), c.followed) << c.name << ": " << error;
  }
}

// The picture's own name may be as long as a name can be: the temporary file beside it has none.
TEST_F(ScreenshotTarget, NamesUpToTheLimitAreWrittenAndReplaced) {
  for (std::size_t length : {245u, 250u, 255u}) {
    const std::string name(length, 'n');
    EXPECT_EQ(write(name), "") << length;
    EXPECT_EQ(write(name), "") << length << ", replaced";
    EXPECT_EQ(readFile(at(name)), png_) << length;
    std::remove(at(name).c_str());
  }
  EXPECT_EQ(write(std::string(256, 'n')), "File name too long");
  EXPECT_EQ(filesIn(dir_.path()), std::set<std::string>{});
}

// A folder that takes new names but gives none up (append-only): a new picture gets its name, an
// old one is not replaced, and in neither case is a name left that could not be taken away again.
TEST_F(ScreenshotTarget, AnAppendOnlyFolderGetsANewPictureAndKeepsAnOldOne) {
  if (!needRoot())
    GTEST_SKIP() << "chattr needs root";
  const std::string folder = at("append-only");
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  std::ofstream(folder + "/old.png") << "old";
  const std::string chattr = testsupport::findExecutable("chattr");
  if (chattr.empty() || testsupport::run({chattr, {"+a", folder}, {}}).status != 0)
    GTEST_SKIP() << "the file system here cannot mark a folder append-only";
  std::string error;
  EXPECT_TRUE(writeScreenshot(frame_, folder + "/new.png", error)) << error;
  EXPECT_FALSE(writeScreenshot(frame_, folder + "/old.png", error));
  EXPECT_EQ(error, "Operation not permitted");
  const std::set<std::string> left = filesIn(folder);
  testsupport::run({chattr, {"-a", folder}, {}});
  EXPECT_EQ(left, (std::set<std::string>{"new.png", "old.png"}));
  EXPECT_EQ(readFile(folder + "/new.png"), png_);
  EXPECT_EQ(readFile(folder + "/old.png"), "old");
}

// A file system without files that have no name: a short name of the picture's own stands in and
// is renamed over the target, and where the folder is append-only (no name could be taken away
// again) none is made at all: a new picture is made whole at its own name, an old one kept.
TEST_F(ScreenshotTarget, WithoutUnnamedFilesNoNameIsLeftBehind) {
  static std::atomic<int> refused{0};
  struct Refusing {
    Refusing() {
      testsupport::openatFault = [](const char*, int flags) {
        return (flags & O_TMPFILE) == O_TMPFILE ? (++refused, EOPNOTSUPP) : 0;
      };
    }
    ~Refusing() { testsupport::openatFault = nullptr; }
  } refusing;
  EXPECT_EQ(write("new.png"), "");
  EXPECT_EQ(write("new.png"), "") << "replaced";
  EXPECT_EQ(readFile(at("new.png")), png_);
  EXPECT_GT(refused, 0) << "the file without a name was never asked for";

  if (!needRoot())
    GTEST_SKIP() << "chattr needs root";
  const std::string folder = at("append-only");
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  std::ofstream(folder + "/old.png") << "old";
  const std::string chattr = testsupport::findExecutable("chattr");
  if (chattr.empty() || testsupport::run({chattr, {"+a", folder}, {}}).status != 0)
    GTEST_SKIP() << "the file system here cannot mark a folder append-only";
  std::string error;
  EXPECT_TRUE(writeScreenshot(frame_, folder + "/new.png", error)) << error;
  EXPECT_FALSE(writeScreenshot(frame_, folder + "/old.png", error));
  EXPECT_EQ(error, "Operation not permitted");
  const std::set<std::string> left = filesIn(folder);
  testsupport::run({chattr, {"-a", folder}, {}});
  EXPECT_EQ(left, (std::set<std::string>{"new.png", "old.png"}));
  EXPECT_EQ(readFile(folder + "/new.png"), png_);
  EXPECT_EQ(readFile(folder + "/old.png"), "old");
}

TEST_F(ScreenshotTarget, AFifoIsWrittenInPlaceAndOneWithoutAReaderIsNotWaitedFor) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0666), 0);
  EXPECT_EQ(write("fifo"), "No such device or address");
  EXPECT_TRUE(S_ISFIFO(statOf(at("fifo")).st_mode));

  // A reader that is there before the write gets the whole picture (it fits the pipe's buffer).
  reader_ = ::open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader_, 0);
  EXPECT_EQ(write("fifo"), "");
  EXPECT_EQ(testsupport::readAll(reader_), png_);
  EXPECT_TRUE(S_ISFIFO(statOf(at("fifo")).st_mode));
}

TEST_F(ScreenshotTarget, ADeviceIsWrittenInPlaceAndItsFailureTold) {
  if (!needRoot())
    GTEST_SKIP() << "not root";
  struct Node {
    const char* name;
    unsigned major, minor;
    const char* reason;
  };
  // The null and full devices' numbers, and a terminal's node outside its devpts (which the
  // kernel answers with EIO): each a private node in the test's folder.
  testsupport::Pty pty;
  std::string why;
  ASSERT_TRUE(pty.open(why)) << why;
  struct stat terminal {};
  ASSERT_EQ(::fstat(pty.slave, &terminal), 0);
  const Node nodes[] = {
      {"null", 1, 3, ""},
      {"full", 1, 7, "No space left on device"},
      {"tty", major(terminal.st_rdev), minor(terminal.st_rdev), "Input/output error"}};
  for (const Node& n : nodes) {
    ASSERT_EQ(dir_.device(n.name, n.major, n.minor), at(n.name)) << "cannot make the node";
    EXPECT_EQ(write(n.name), n.reason) << n.name;
    struct stat st = statOf(at(n.name));
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << n.name << " was replaced";
    EXPECT_EQ(st.st_rdev, makedev(n.major, n.minor)) << n.name;
  }
}

TEST_F(ScreenshotTarget, ASocketIsNeverReplaced) {
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(at("socket").size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, at("socket").c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  EXPECT_EQ(write("socket"), "No such device or address");
  EXPECT_TRUE(S_ISSOCK(statOf(at("socket")).st_mode));
  ::close(listener);
}

// A file past the file-size limit: the write is short, then EFBIG, and the run-time's ignoring of
// SIGXFSZ lets that be seen; the old file stays as it was.
TEST_F(ScreenshotTarget, AFilePastTheFileSizeLimitIsToldAndTheOldFileKept) {
  const std::string path = at("shot.png");
  std::ofstream(path) << "old";
  const Outcome child = testsupport::run(forked([&] {
    runtimeStart();
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    bool written = writeScreenshot(frame_, path, error);
    std::printf("%s", written ? "written" : error.c_str());
  }));
  EXPECT_EQ(child.status, 0) << child.err;
  EXPECT_EQ(child.out, "File too large");
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(filesIn(dir_.path()), std::set<std::string>{"shot.png"}) << "a temporary file was left";
}

// -- Calls without a started screen --

// Runs `body` in a child process with its standard output collected; 99 when the call returned.
Outcome runInChild(const std::function<void()>& body) {
  return testsupport::run(forked(body, 99));
}

struct Call {
  const char* name;
  void (*call)();
};

const Call calls[] = {
    {"gfxMaxColour", [] { (void)gfxMaxColour(); }}, {"gfxClear", [] { gfxClear(); }},
    {"gfxSetColour", [] { gfxSetColour(3); }},      {"gfxMoveTo", [] { gfxMoveTo(1, 2); }},
    {"gfxLineTo", [] { gfxLineTo(1, 2); }},         {"gfxLine", [] { gfxLine(1, 2, 3, 4); }},
    {"gfxText", [] { gfxText(1, 2, "x"); }},
};

TEST(NotInitialised, EveryDrawingCallEndsTheRunWithStatus1BeforeStartAndAfterClose) {
  ASSERT_FALSE(gfxActive());
  for (const Call& c : calls) {
    Outcome before = runInChild([&] { c.call(); });
    EXPECT_EQ(before.status, 1) << c.name << " before start";
    EXPECT_EQ(before.out, "Graphics not initialised\n") << c.name << " before start";

    Outcome after = runInChild([&] {
      startOffscreen();
      if (!gfxActive())
        ::_exit(98);
      gfxClose();
      c.call();
    });
    EXPECT_EQ(after.status, 1) << c.name << " after close";
    EXPECT_EQ(after.out, "Graphics not initialised\n") << c.name << " after close";
  }
}

// With no display to open, the screen stays in text mode: the facts still answer, the largest
// colour does not.
TEST(NotInitialised, AFailedStartLeavesTextModeAndTheFirstColourQuestionEndsTheRun) {
  Outcome outcome = runInChild([] {
    // A video driver that does not exist: the window cannot open on any desktop.
    setenv("SDL_VIDEODRIVER", "no-such-video-driver", 1);
    setenv("SCHNITT_DISPLAY", "window", 1);
    displayStart();
    std::int16_t driver = gfxDriverDetect, mode = 0;
    gfxStart(driver, mode, "");
    if (gfxActive() || gfxDisplay() != nullptr)
      ::_exit(97);
    std::uint16_t xAsp, yAsp;
    gfxAspectRatio(xAsp, yAsp);
    if (gfxMaxX() != 639 || gfxMaxY() != 479 || xAsp != yAsp)
      ::_exit(96);
    (void)gfxMaxColour();
  });
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Graphics not initialised\n");
}

}  // namespace
