// The graphics screen: one framebuffer, the state around it, lines, text and the end of the screen.
#include "platform/screen/graphics.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/runtime.h"
#include "platform/screen/font.h"
#include "platform/screen/screenshot.h"

namespace {

constexpr std::uint8_t backgroundColour = 0;
constexpr std::uint8_t largestColour = 15;

// The frame's memory comes from the kernel, zero (the background colour) and all of it at once: one
// call instead of a page fault for each of its 38 pages when it is first drawn on, and no pass
// that writes zero over zero.
Framebuffer& newBlankFramebuffer() {
  static_assert(backgroundColour == 0);
  void* memory = ::mmap(nullptr, sizeof(Framebuffer), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (memory == MAP_FAILED)
    return *new Framebuffer{};
  return *static_cast<Framebuffer*>(memory);  // bytes only: zero bytes are a frame of colour 0
}

struct Screen {
  Framebuffer& frame = newBlankFramebuffer();
  bool blank = true;         // every pixel is the background colour: a clear has nothing to do
  bool drawNothing = false;  // gfxDrawNothing: no view, no pixels, no screenshot
  std::unique_ptr<ScreenView> view;
  std::unique_ptr<ScreenView> (*openView)() = nullptr;
  bool active = false;
  std::uint8_t colour = largestColour;
  std::int16_t x = 0;  // the current position
  std::int16_t y = 0;
  std::vector<TextRun> texts;  // the text on the screen, in the order it was drawn
  std::vector<void (*)()> onClose;
};

// Never destroyed: the stop hook closes the display at every end of the run, also from the trap
// handler after static destructors might already have run.
Screen& screen = *new Screen;

[[noreturn]] void notInitialised() {
  runHaltWithReport(1, "Graphics not initialised\n");
}

void requireActive() {
  if (!screen.active)
    notInitialised();
}

void closeScreen() {
  screen.active = false;
  if (!screen.drawNothing)
    writeRequestedScreenshot(screen.frame);
  for (void (*hook)() : screen.onClose)
    hook();
  screen.view.reset();
}

// Every end of the run closes the window; the screenshot shows the screen as the run left it.
void closeOnStop() {
  if (screen.active)
    closeScreen();
}

void clearFrame() {
  if (!screen.blank)
    screen.frame.fill(backgroundColour);
  screen.blank = true;
  screen.texts.clear();
  screen.x = 0;
  screen.y = 0;
}

// Keeps the characters of a text that reach the screen as a run of text. A run drawn where an
// earlier one stands takes its place: over the same spot, it is the later text a reader sees.
void recordText(int x, int y, std::string_view text) {
  if (y <= -fontHeight || y >= Framebuffer::height)
    return;
  const long first = x > -fontWidth ? 0 : (-static_cast<long>(x)) / fontWidth;
  const long fit = (Framebuffer::width - static_cast<long>(x) + fontWidth - 1) / fontWidth;
  const long end = std::min<long>(static_cast<long>(text.size()), fit);
  if (first >= end)
    return;
  TextRun run{x + static_cast<int>(first) * fontWidth, y, screen.colour,
              std::string(text.substr(first, end - first))};
  const int right = run.x + static_cast<int>(run.text.size()) * fontWidth;
  std::erase_if(screen.texts, [&](const TextRun& other) {
    const int otherRight = other.x + static_cast<int>(other.text.size()) * fontWidth;
    return other.x < right && run.x < otherRight && other.y < y + fontHeight &&
           y < other.y + fontHeight;
  });
  screen.texts.push_back(std::move(run));
}

// Each row of a glyph as the bytes its eight pixels cover, 0xF in every pixel of a set bit (column
// 0 from the top bit), in memory order: from an even column the four bytes of a word, from an odd
// one five bytes (the first and the last half covered), kept as eight.
struct GlyphRowMasks {
  std::array<std::array<std::uint8_t, 4>, 256> even{};
  std::array<std::array<std::uint8_t, 8>, 256> odd{};
};
constexpr GlyphRowMasks glyphRowMasks = [] {
  GlyphRowMasks masks;
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (unsigned column = 0; column < 8; ++column) {
      if ((bits & (0x80u >> column)) == 0)
        continue;
      masks.even[bits][column / 2] |= (column & 1) != 0 ? 0x0F : 0xF0;
      masks.odd[bits][(column + 1) / 2] |= (column & 1) != 0 ? 0xF0 : 0x0F;
    }
  }
  return masks;
}();

// Four or eight bytes of a row: the pixels under the mask in the colour, the others left as they
// are. `painted` holds the colour in every half byte.
template <typename Word>
void blendWord(std::uint8_t* bytes, const std::uint8_t* maskBytes, Word painted) {
  Word mask = 0;
  Word line = 0;
  std::memcpy(&mask, maskBytes, sizeof(Word));
  std::memcpy(&line, bytes, sizeof(Word));
  line = (line & ~mask) | (painted & mask);
  std::memcpy(bytes, &line, sizeof(Word));
}

// The rows `rowFrom` to `rowTo` - 1 of a glyph whose top-left corner is at (x, y), all eight
// columns on the screen, in the colour, the other pixels left as they are: each row as one word,
// with the glyph's rows copied first so that no store into the frame makes them be read again.
void putGlyph(Framebuffer& frame, int x, int y, int rowFrom, int rowTo, const Glyph& glyph,
              std::uint8_t colour) {
  static_assert(fontWidth == 8);
  const Glyph rows = glyph;
  std::uint8_t* bytes = frame.row(y + rowFrom) + x / 2;
  if ((x & 1) == 0) {
    const std::uint32_t painted = colour * 0x11111111u;
    for (int row = rowFrom; row < rowTo; ++row, bytes += Framebuffer::rowBytes) {
      if (rows[row] != 0)
        blendWord<std::uint32_t>(bytes, glyphRowMasks.even[rows[row]].data(), painted);
    }
  } else if (x / 2 + 8 <=
             Framebuffer::rowBytes) {  // the mask's last three bytes keep what is there
    const std::uint64_t painted = colour * 0x1111111111111111u;
    for (int row = rowFrom; row < rowTo; ++row, bytes += Framebuffer::rowBytes) {
      if (rows[row] != 0)
        blendWord<std::uint64_t>(bytes, glyphRowMasks.odd[rows[row]].data(), painted);
    }
  } else {
    const std::uint32_t painted = colour * 0x11111111u;
    for (int row = rowFrom; row < rowTo; ++row, bytes += Framebuffer::rowBytes) {
      const std::uint8_t* mask = glyphRowMasks.odd[rows[row]].data();
      blendWord<std::uint32_t>(bytes, mask, painted);
      bytes[4] = static_cast<std::uint8_t>((bytes[4] & ~mask[4]) | (painted & mask[4]));
    }
  }
}

std::int64_t floorDiv(std::int64_t num, std::int64_t den) {  // den > 0
  std::int64_t q = num / den;
  return (num % den < 0) ? q - 1 : q;
}

// One line along its major axis a (the axis in which it is at least as long as in the other, b),
// with a1 <= a2. At each a the pixel is the one nearest to the exact line,
//   b(a) = b1 + (a - a1) * (b2 - b1) / (a2 - a1),
// a half rounded toward the larger b. That choice depends on the segment alone, not on the end it
// is drawn from, and the pixels of a clipped line are exactly those of the whole line that lie
// on the screen: the walk starts at the first column on the screen with its exact error term.
// Everything runs in 64 bits: the products of two 16-bit differences do not fit in 32.
template <typename Put>
void drawAlongMajor(std::int64_t a1, std::int64_t b1, std::int64_t a2, std::int64_t b2,
                    std::int64_t aSize, std::int64_t bSize, Put put) {
  std::int64_t from = a1 < 0 ? 0 : a1;
  std::int64_t to = a2 >= aSize ? aSize - 1 : a2;
  if (from > to)
    return;
  std::int64_t da = a2 - a1;
  std::int64_t db = b2 - b1;
  if (da == 0) {  // a dot
    if (b1 >= 0 && b1 < bSize)
      put(a1, b1);
    return;
  }
  // b(a) = b1 + floor((2 (a - a1) db + da) / (2 da)); r is the remainder of that division.
  std::int64_t den = 2 * da;
  std::int64_t num = 2 * (from - a1) * db + da;
  std::int64_t q = floorDiv(num, den);
  std::int64_t r = num - q * den;
  std::int64_t b = b1 + q;
  std::int64_t step = 2 * db;  // |step| <= den: b moves by one at most per column
  for (std::int64_t a = from; a <= to; ++a) {
    if (b >= 0 && b < bSize) {
      put(a, b);
    } else if ((db >= 0 && b >= bSize) || (db <= 0 && b < 0)) {
      break;  // off the screen and moving away from it
    }
    r += step;
    if (r >= den) {
      r -= den;
      ++b;
    } else if (r < 0) {
      r += den;
      --b;
    }
  }
}

// The pixels from column `from` to `to` of a row, both on the screen, in the colour: the whole
// bytes between a half byte at either end at once.
void putRowSpan(std::uint8_t* row, std::int64_t from, std::int64_t to, std::uint8_t colour) {
  if ((from & 1) != 0) {
    row[from / 2] = static_cast<std::uint8_t>((row[from / 2] & 0xF0) | colour);
    ++from;
  }
  if ((to & 1) == 0 && to >= from) {
    row[to / 2] = static_cast<std::uint8_t>((row[to / 2] & 0x0F) | colour << 4);
    --to;
  }
  if (from < to)
    std::memset(row + from / 2, colour * 0x11, static_cast<std::size_t>((to - from + 1) / 2));
}

// The pixels of column x from row `from` to `to`, all on the screen, in the colour.
void putColumnSpan(Framebuffer& frame, std::int64_t x, std::int64_t from, std::int64_t to,
                   std::uint8_t colour) {
  const std::uint8_t keep = (x & 1) != 0 ? 0xF0 : 0x0F;
  const auto put = static_cast<std::uint8_t>((x & 1) != 0 ? colour : colour << 4);
  std::uint8_t* pair = frame.row(static_cast<int>(from)) + x / 2;
  for (auto rows = static_cast<int>(to - from) + 1; rows > 0; --rows, pair += Framebuffer::rowBytes)
    *pair = static_cast<std::uint8_t>((*pair & keep) | put);
}

void drawLine(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
  if (screen.drawNothing)
    return;
  screen.blank = false;
  Framebuffer& frame = screen.frame;
  std::uint8_t colour = screen.colour;
  std::int64_t dx = x2 > x1 ? x2 - x1 : x1 - x2;
  std::int64_t dy = y2 > y1 ? y2 - y1 : y1 - y2;
  // Along a row or a column the nearest pixels are that row's or column's: the same pixels as the
  // walk below puts, put a byte or a row at a time.
  if (dy == 0) {
    if (y1 >= 0 && y1 < Framebuffer::height) {
      const std::int64_t from = std::max<std::int64_t>(std::min(x1, x2), 0);
      const std::int64_t to = std::min<std::int64_t>(std::max(x1, x2), Framebuffer::width - 1);
      if (from <= to)
        putRowSpan(frame.row(static_cast<int>(y1)), from, to, colour);
    }
    return;
  }
  if (dx == 0) {
    if (x1 >= 0 && x1 < Framebuffer::width) {
      const std::int64_t from = std::max<std::int64_t>(std::min(y1, y2), 0);
      const std::int64_t to = std::min<std::int64_t>(std::max(y1, y2), Framebuffer::height - 1);
      if (from <= to)
        putColumnSpan(frame, x1, from, to, colour);
    }
    return;
  }
  if (dx >= dy) {
    if (x1 > x2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    drawAlongMajor(x1, y1, x2, y2, Framebuffer::width, Framebuffer::height,
                   [&](std::int64_t x, std::int64_t y) {
                     frame.set(static_cast<int>(x), static_cast<int>(y), colour);
                   });
  } else {
    if (y1 > y2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    drawAlongMajor(y1, x1, y2, x2, Framebuffer::height, Framebuffer::width,
                   [&](std::int64_t y, std::int64_t x) {
                     frame.set(static_cast<int>(x), static_cast<int>(y), colour);
                   });
  }
}

}  // namespace

// -- Start and end --

void gfxDetect(std::int16_t& driver, std::int16_t& mode) {
  driver = gfxDriverFramebuffer;
  mode = gfxMode640x480x16;
}

void gfxStart(std::int16_t& driver, std::int16_t& mode, std::string_view) {
  fpuWait();
  if (driver == gfxDriverDetect)
    gfxDetect(driver, mode);
  if (driver != gfxDriverFramebuffer || mode != gfxMode640x480x16) {
    warnUser("graphics driver " + std::to_string(driver) + ", mode " + std::to_string(mode) +
             ": there is no such driver or mode");
    return;  // text mode stays; the next drawing call says so
  }
  if (!screen.view && screen.openView != nullptr && !screen.drawNothing) {
    screen.view = screen.openView();
    if (!screen.view)
      return;  // text mode stays, the opening has said why; the next drawing call says so
  }
  runtimeOnStop(closeOnStop);
  screen.active = true;
  screen.colour = largestColour;
  clearFrame();
  // Nothing is presented yet: the first picture is the drawing, shown when the key wait begins.
}

void gfxOpenViewsWith(std::unique_ptr<ScreenView> (*open)()) {
  screen.openView = open;
}

void gfxDrawNothing() {
  screen.drawNothing = true;
}

void gfxClose() {
  fpuWait();
  if (screen.active)
    closeScreen();
}

void gfxOnClose(void (*hook)()) {
  if (std::find(screen.onClose.begin(), screen.onClose.end(), hook) == screen.onClose.end())
    screen.onClose.push_back(hook);
}

// -- Device facts --

std::int16_t gfxMaxX() {
  return Framebuffer::width - 1;
}

std::int16_t gfxMaxY() {
  return Framebuffer::height - 1;
}

void gfxAspectRatio(std::uint16_t& xAsp, std::uint16_t& yAsp) {
  xAsp = 10000;
  yAsp = 10000;
}

std::int16_t gfxMaxColour() {
  fpuWait();
  requireActive();
  return largestColour;
}

// -- Drawing --

void gfxClear() {
  fpuWait();
  requireActive();
  clearFrame();
}

void gfxSetColour(std::int16_t colour) {
  fpuWait();
  requireActive();
  screen.colour = static_cast<std::uint8_t>(colour & largestColour);  // 16 is 0 again, -1 is 15
}

void gfxMoveTo(std::int16_t x, std::int16_t y) {
  fpuWait();
  requireActive();
  screen.x = x;
  screen.y = y;
}

void gfxLineTo(std::int16_t x, std::int16_t y) {
  fpuWait();
  requireActive();
  drawLine(screen.x, screen.y, x, y);
  screen.x = x;
  screen.y = y;
}

void gfxLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  fpuWait();
  requireActive();
  drawLine(x1, y1, x2, y2);
}

void gfxText(std::int16_t x, std::int16_t y, std::string_view text) {
  fpuWait();
  requireActive();
  if (screen.drawNothing)
    return;
  screen.blank = false;
  Framebuffer& frame = screen.frame;
  std::uint8_t colour = screen.colour;
  int rowFrom = y < 0 ? -y : 0;
  int rowTo = Framebuffer::height - y < fontHeight ? Framebuffer::height - y : fontHeight;
  int left = x;  // in int: a long text runs past the 16-bit range
  recordText(x, y, text);
  for (unsigned char code : text) {
    if (left >= Framebuffer::width)
      break;
    if (left > -fontWidth) {
      const Glyph& glyph = fontGlyph(code);
      int columnFrom = left < 0 ? -left : 0;
      int columnTo = Framebuffer::width - left < fontWidth ? Framebuffer::width - left : fontWidth;
      if (columnFrom == 0 && columnTo == fontWidth) {
        // The whole glyph on the screen: each of its rows put as eight pixels at once.
        putGlyph(frame, left, y, rowFrom, rowTo, glyph, colour);
        left += fontWidth;
        continue;
      }
      for (int row = rowFrom; row < rowTo; ++row) {
        std::uint8_t bits = glyph[row];
        if (bits == 0)
          continue;
        for (int column = columnFrom; column < columnTo; ++column) {
          if (bits & (0x80u >> column))
            frame.set(left + column, y + row, colour);
        }
      }
    }
    left += fontWidth;
  }
}

void gfxPresent() {
  fpuWait();
  requireActive();
  if (screen.view)
    screen.view->present(screen.frame);
}

// -- For the keyboard and for tests --

bool gfxActive() {
  return screen.active;
}

const Framebuffer& gfxFramebuffer() {
  return screen.frame;
}

ScreenView* gfxView() {
  return screen.view.get();
}

const std::vector<TextRun>& gfxTextRuns() {
  return screen.texts;
}

void gfxPosition(std::int16_t& x, std::int16_t& y) {
  x = screen.x;
  y = screen.y;
}
