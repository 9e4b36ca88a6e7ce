// The screen's 8 x 8 bitmap font: printable ASCII, and a box for every other code.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int fontWidth = 8;   // pixels a character advances to the right
inline constexpr int fontHeight = 8;  // rows of a character, top row first

// One character's rows, top first; in each row bit 7 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, fontHeight>;

// The glyph of a character code: its picture for 32..126, the box for any other code.
const Glyph& fontGlyph(unsigned char code);
