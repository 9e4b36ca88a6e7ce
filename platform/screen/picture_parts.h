// What the SVG and the PDF writer share: the steps that still show, the pixels of a text and the
// characters of it that reach the screen.
#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/screen/font.h"
#include "platform/screen/framebuffer.h"
#include "platform/screen/picture.h"

namespace picture_parts {

// The steps from the last clear on: nothing before it shows.
std::span<const PictureStep> visibleSteps(const Picture& picture);

// A glyph's pixels as runs along its rows: fn(column, row, length) for each run of set pixels.
template <typename Run>
void forEachRunOfGlyph(const Glyph& glyph, Run run) {
  for (int row = 0; row < fontHeight; ++row) {
    for (int column = 0; column < fontWidth;) {
      if ((glyph[row] & (0x80u >> column)) == 0) {
        ++column;
        continue;
      }
      int end = column;
      while (end < fontWidth && (glyph[row] & (0x80u >> end)) != 0)
        ++end;
      run(column, row, end - column);
      column = end;
    }
  }
}

// The text's pixels as runs along the rows: fn(x, y, length) for each run of set pixels of a
// glyph row, of the characters that reach the screen (a run may still stick out past its edge).
template <typename Run>
void forEachGlyphRun(const PictureStep& text, Run run) {
  if (text.y1 <= -fontHeight || text.y1 >= Framebuffer::height)
    return;
  long left = text.x1;
  for (unsigned char code : text.text) {
    if (left >= Framebuffer::width)
      break;
    if (left > -fontWidth) {
      forEachRunOfGlyph(fontGlyph(code), [&](int column, int row, int length) {
        const int y = text.y1 + row;
        if (y >= 0 && y < Framebuffer::height)
          run(static_cast<int>(left) + column, y, length);
      });
    }
    left += fontWidth;
  }
}

// The characters of a text that reach the screen, and the left edge of the first of them; an
// empty string where none does.
struct ShownText {
  int x = 0;
  int y = 0;
  std::string text;
};
ShownText shownText(const PictureStep& text);

// Whether a character code is one the font draws as itself (the rest show as a box).
inline bool printable(unsigned char code) {
  return code >= 32 && code <= 126;
}

// A whole number in decimal, as both formats write numbers.
inline void appendInteger(std::string& out, long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// The glyph a character is drawn with, once for each: its own code for the font's pictures, 0 for
// the box every other code shows.
inline int glyphKey(unsigned char code) {
  return printable(code) ? code : 0;
}

// Whether the character's glyph has no pixel at all (the blank).
inline bool blankGlyph(unsigned char code) {
  for (std::uint8_t row : fontGlyph(code)) {
    if (row != 0)
      return false;
  }
  return true;
}

// A palette colour as its three bytes.
inline std::uint32_t rgbOf(std::uint8_t colour) {
  return paletteRgb[colour & 15u];
}

}  // namespace picture_parts
