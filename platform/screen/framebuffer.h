// The screen's memory: 640 x 480 colour numbers, row by row from the top-left pixel.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct Framebuffer {
  static constexpr int width = 640;   // pixels per row
  static constexpr int height = 480;  // rows

  std::array<std::uint8_t, width * height> pixels{};  // colour numbers 0..15, all 0 at start

  // The pixel at column x, row y (0 at the top); both must be on the screen, nothing checks them.
  std::uint8_t at(int x, int y) const { return pixels[y * width + x]; }
  std::uint8_t& at(int x, int y) { return pixels[y * width + x]; }
};

// A string as it was drawn as text over the framebuffer: a display that has characters of its own
// (a terminal in cells) shows it in those instead of as pixels. Only the characters that reach the
// screen are kept, with the top-left corner of the first of them.
struct TextRun {
  int x = 0;  // may lie left of the screen by part of a character
  int y = 0;
  std::uint8_t colour = 0;
  std::string text;
  bool operator==(const TextRun&) const = default;
};

// The standard 16-colour palette as 0xRRGGBB, indexed by colour number.
inline constexpr std::array<std::uint32_t, 16> paletteRgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
