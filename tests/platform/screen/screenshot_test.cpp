// The screenshot read back with libpng, and the calls that end the run without a started screen.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/runtime.h"
#include "tests/support/child.h"

namespace {

std::string makeTempDir() {
  char name[] = "/tmp/schnitt-screen-XXXXXX";
  return ::mkdtemp(name) ? name : "";
}

std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

void startOffscreen() {
  setenv("SCHNITT_DISPLAY", "offscreen", 1);
  std::int16_t driver = gfxDriverDetect, mode = 0;
  gfxStart(driver, mode, "");
}

struct Png {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  std::vector<png_color> palette;
  std::vector<std::uint8_t> pixels;
};

// Reads a PNG as it is stored, without any conversion; false when libpng refuses it.
bool readPng(const std::string& path, Png& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colourType, nullptr, nullptr,
               nullptr);
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries))
    out.palette.assign(palette, palette + entries);
  std::size_t rowBytes = png_get_rowbytes(png, info);
  out.pixels.resize(rowBytes * out.height);
  for (png_uint_32 y = 0; y < out.height; ++y)
    png_read_row(png, &out.pixels[y * rowBytes], nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

TEST(Screenshot, IsTheFramebufferAsAnIndexedPngWithTheSixteenColours) {
  std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  std::string path = dir + "/shot.png";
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

  Png png;
  ASSERT_TRUE(readPng(path, png));
  EXPECT_EQ(png.width, 640u);
  EXPECT_EQ(png.height, 480u);
  EXPECT_EQ(png.bitDepth, 8);
  EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(png.palette.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    std::uint32_t rgb = (std::uint32_t(png.palette[i].red) << 16) |
                        (std::uint32_t(png.palette[i].green) << 8) | png.palette[i].blue;
    EXPECT_EQ(rgb, paletteRgb[i]) << "palette entry " << i;
  }
  ASSERT_EQ(png.pixels.size(), drawn.pixels.size());
  EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.end(), drawn.pixels.begin()));
  EXPECT_EQ(filesIn(dir), std::set<std::string>{"shot.png"}) << "a temporary file was left";

  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}

// A screenshot that cannot be written is told in one line; the run goes on and ends as before.
TEST(Screenshot, AFailedWriteIsToldOnStandardErrorAndLeavesNothingBehind) {
  std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(::mkdir((dir + "/a-directory").c_str(), 0777), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {{dir + "/missing/shot.png", "No such file or directory"},
                        {dir + "/a-directory", "Is a directory"}};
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
  EXPECT_EQ(filesIn(dir), std::set<std::string>{"a-directory"});
  ::rmdir((dir + "/a-directory").c_str());
  ::rmdir(dir.c_str());
}

// A run that ends on an error still closes the screen, and the screenshot shows it as it was left.
TEST(Screenshot, IsWrittenWhenTheRunEndsOnAnError) {
  std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  std::string path = dir + "/shot.png";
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
  Png png;
  ASSERT_TRUE(readPng(path, png));
  ASSERT_EQ(png.pixels.size(), std::size_t{640 * 480});
  EXPECT_EQ(png.pixels[10 * 640 + 320], 2);
  EXPECT_EQ(png.pixels[11 * 640 + 320], 0);
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}

// -- Calls without a started screen --

using Outcome = testsupport::ChildResult;

// Runs `body` in a child process with its standard output in a pipe; 99 when the call returned.
Outcome runInChild(const std::function<void()>& body) {
  return testsupport::runInChild(body, {}, 99);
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
    EXPECT_EQ(before.output, "Graphics not initialised\n") << c.name << " before start";

    Outcome after = runInChild([&] {
      startOffscreen();
      if (!gfxActive())
        ::_exit(98);
      gfxClose();
      c.call();
    });
    EXPECT_EQ(after.status, 1) << c.name << " after close";
    EXPECT_EQ(after.output, "Graphics not initialised\n") << c.name << " after close";
  }
}

// With no display to open, the screen stays in text mode: the facts still answer, the largest
// colour does not.
TEST(NotInitialised, AFailedStartLeavesTextModeAndTheFirstColourQuestionEndsTheRun) {
  Outcome outcome = runInChild([] {
    // A video driver that does not exist: the window cannot open on any desktop.
    setenv("SDL_VIDEODRIVER", "no-such-video-driver", 1);
    setenv("SCHNITT_DISPLAY", "window", 1);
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
  EXPECT_EQ(outcome.output, "Graphics not initialised\n");
}

}  // namespace
