// The screen's own PNG: libpng reads back every pixel of pictures of every kind, pngcheck finds
// nothing to say, and a picture such as the run draws stays within a few kilobytes.
#include "platform/screen/png.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "tests/support/png.h"
#include "tests/support/tempdir.h"

namespace {

Framebuffer blank() {
  return Framebuffer{};
}

// Lines and a block of text-like dots on the background, as a run's picture has.
Framebuffer drawing() {
  Framebuffer f{};
  for (int x = 0; x < Framebuffer::width; ++x) {
    f.set(x, 10, 8);
    f.set(x, 469, 8);
    f.set(x, 240, 8);
  }
  for (int y = 0; y < Framebuffer::height; ++y) {
    f.set(10, y, 8);
    f.set(629, y, 8);
    f.set(320, y, 7);
    f.set((y * 4 / 3) % Framebuffer::width, y, 2);
  }
  for (int y = 20; y < 68; ++y) {
    for (int x = 20; x < 620; ++x) {
      if ((x * 7 + y * 3) % 5 == 0)
        f.set(x, y, 15);
    }
  }
  return f;
}

// Every colour, in stripes one pixel wide and in blocks: runs of every length.
Framebuffer colours() {
  Framebuffer f{};
  for (int y = 0; y < Framebuffer::height; ++y) {
    for (int x = 0; x < Framebuffer::width; ++x)
      f.set(x, y, static_cast<std::uint8_t>(y < 240 ? x % 16 : (x / (1 + y % 37)) % 16));
  }
  return f;
}

// Noise: no repeats at all, every literal, the deepest codes.
Framebuffer noise() {
  Framebuffer f{};
  std::mt19937 random(5);
  for (int y = 0; y < Framebuffer::height; ++y) {
    for (int x = 0; x < Framebuffer::width; ++x)
      f.set(x, y, static_cast<std::uint8_t>(random() % 16));
  }
  return f;
}

// Colours of geometric frequency, scattered: counts so skewed that the optimal code for them is
// deeper than deflate's 15 bits.
Framebuffer skewed() {
  Framebuffer f{};
  std::mt19937 random(1);
  for (int y = 0; y < Framebuffer::height; ++y) {
    for (int x = 0; x < Framebuffer::width; ++x) {
      int v = 0;
      while (v < 15 && (random() & 1) != 0)
        ++v;
      f.set(x, y, static_cast<std::uint8_t>(random() % 4 == 0 ? v : 0));
    }
  }
  return f;
}

// One pixel in a corner: the rarest symbols of a code.
Framebuffer onePixel() {
  Framebuffer f{};
  f.set(639, 479, 9);
  return f;
}

TEST(Png, ReadsBackPixelForPixel) {
  struct Case {
    const char* name;
    Framebuffer frame;
  };
  const Case cases[] = {{"blank", blank()}, {"drawing", drawing()}, {"colours", colours()},
                        {"noise", noise()}, {"skewed", skewed()},   {"one pixel", onePixel()}};
  testsupport::TempDir dir;
  const bool havePngcheck = std::system("command -v pngcheck >/dev/null 2>&1") == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("picture.png");
    const std::string png = indexedPng(c.frame);
    std::ofstream(path, std::ios::binary) << png;
    testsupport::StoredPng stored;
    std::string why;
    ASSERT_TRUE(testsupport::readStoredPng(path, stored, why)) << why;
    EXPECT_EQ(stored.width, 640u);
    EXPECT_EQ(stored.height, 480u);
    EXPECT_EQ(stored.bitDepth, 4);
    ASSERT_EQ(stored.palette.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
      EXPECT_EQ(stored.palette[i], paletteRgb[i]);
    EXPECT_TRUE(stored.rows == testsupport::frameColours(c.frame));
    if (havePngcheck) {
      EXPECT_EQ(std::system(("pngcheck -q " + path + " >/dev/null").c_str()), 0);
    }
  }
  EXPECT_LT(indexedPng(drawing()).size(), 8192u);
  EXPECT_LT(indexedPng(blank()).size(), 1024u);
}

}  // namespace
