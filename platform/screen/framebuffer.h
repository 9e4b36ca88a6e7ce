// The screen's memory: 640 x 480 colour numbers of four bits, row by row from the top-left pixel.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Two pixels a byte, the left one in the high four bits: a row is 320 bytes and is, byte for byte,
// the row of a 4-bit PNG. Eight pixels from an even column are one 32-bit word in memory.
struct Framebuffer {
  static constexpr int width = 640;           // pixels per row
  static constexpr int height = 480;          // rows
  static constexpr int rowBytes = width / 2;  // bytes per row

  std::array<std::uint8_t, rowBytes * height> bytes{};  // all colour 0 at start

  // The colour at column x, row y (0 at the top); both must be on the screen, nothing checks them.
  std::uint8_t at(int x, int y) const {
    const std::uint8_t pair = bytes[y * rowBytes + x / 2];
    return (x & 1) != 0 ? pair & 0x0F : pair >> 4;
  }
  // Puts colour (0..15) at column x, row y; both on the screen.
  void set(int x, int y, std::uint8_t colour) {
    std::uint8_t& pair = bytes[y * rowBytes + x / 2];
    pair = (x & 1) != 0 ? static_cast<std::uint8_t>((pair & 0xF0) | colour)
                        : static_cast<std::uint8_t>((pair & 0x0F) | colour << 4);
  }
  // Every pixel in one colour (0..15).
  void fill(std::uint8_t colour) { bytes.fill(static_cast<std::uint8_t>(colour * 0x11)); }

  const std::uint8_t* row(int y) const { return bytes.data() + y * rowBytes; }
  std::uint8_t* row(int y) { return bytes.data() + y * rowBytes; }

  bool operator==(const Framebuffer&) const = default;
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
