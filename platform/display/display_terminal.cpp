// The terminal display: the picture drawn in the terminal itself, for a user at a terminal with no
// desktop to open a window on (over SSH, in a container). Sixel, kitty or iTerm2 graphics where the
// terminal offers them, character cells in the 16 colours otherwise, on the terminal's alternate
// screen; the keys come from standard input as offscreen.
#include "platform/display/display.h"

#include <chafa.h>
#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>  // TIOCGWINSZ: the terminal's size in cells and pixels
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>  // memcpy: eight pixels in one look
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys/stdin_keys.h"  // stdinPollKeys
#include "platform/keys/terminal.h"
#include "platform/runtime/library.h"
#include "platform/runtime/runtime.h"
#include "platform/screen/font.h"
#include "platform/screen/graphics.h"    // gfxTextRuns: the text drawn on the frame
#include "platform/screen/screenshot.h"  // encodeScreenshot: the PNG for kitty

extern char** environ;

namespace {

// libchafa is opened when the terminal display is first tried: an offscreen run never loads it or
// the GLib below it.
#define SCHNITT_CHAFA_FUNCTIONS(X)                 \
  X(chafa_canvas_config_new)                       \
  X(chafa_canvas_config_set_canvas_mode)           \
  X(chafa_canvas_config_set_cell_geometry)         \
  X(chafa_canvas_config_set_color_space)           \
  X(chafa_canvas_config_set_dither_mode)           \
  X(chafa_canvas_config_set_geometry)              \
  X(chafa_canvas_config_set_pixel_mode)            \
  X(chafa_canvas_config_set_preprocessing_enabled) \
  X(chafa_canvas_config_unref)                     \
  X(chafa_canvas_draw_all_pixels)                  \
  X(chafa_canvas_new)                              \
  X(chafa_canvas_print)                            \
  X(chafa_canvas_unref)                            \
  X(chafa_term_db_detect)                          \
  X(chafa_term_db_get_default)                     \
  X(chafa_term_info_emit_set_color_fgbg_16)        \
  X(chafa_term_info_have_seq)                      \
  X(chafa_term_info_set_seq)                       \
  X(chafa_term_info_unref)                         \
  X(chafa_set_n_threads)                           \
  X(g_string_free) /* GLib's, found among the libraries libchafa itself needs */

SCHNITT_LIBRARY_TABLE(ChafaLibrary, SCHNITT_CHAFA_FUNCTIONS);

ChafaLibrary chafa;
constexpr const char* chafaName = "libchafa.so.0";

// Empty when the library is there, the loader's reason otherwise.
const std::string& chafaMissing() {
  static const std::string reason = [] {
    std::string why;
    return openLibrary(chafaName, chafa, why) ? std::string() : why;
  }();
  return reason;
}

// -- Writing to the terminal ----------------------------------------------------------------------
// A terminal that takes nothing more (hung up, gone) is no failure of the run: the key wait still
// ends it.
void writeOut(std::string_view text) {
  terminalWrite(text.data(), text.size());
}

// -- Asking the terminal --------------------------------------------------------------------------
// How long a terminal may take to answer: a round trip over a slow connection. A terminal that
// never answers delays the start by this much only.
constexpr int answerWaitMs = 500;

// Reads the terminal's answers of the form CSI ? numbers final (a number missing is -1, one too
// large is 100000), one after another, each handed to `answer` with its final byte until that
// says it was the last one wanted. Other bytes, keys typed ahead among them, are passed over.
// False when none was the last within answerWaitMs or input ended: nobody there to answer.
template <typename Answer>
bool readTerminalAnswers(Answer answer) {
  enum { before, escape, bracket, parameters } state = before;
  std::vector<long> values;
  long number = -1;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(answerWaitMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    int c = inputNext(left > 0 ? static_cast<int>(left) : 0);
    if (c < 0)
      return false;
    switch (state) {
      case before:
        state = c == 0x1B ? escape : before;
        break;
      case escape:
        state = c == '[' ? bracket : (c == 0x1B ? escape : before);
        break;
      case bracket:
        state = c == '?' ? parameters : before;
        values.clear();
        number = -1;
        break;
      case parameters:
        if (c >= '0' && c <= '9') {
          number = std::min((number < 0 ? 0 : number * 10) + (c - '0'), 100000L);
        } else if (c == ';') {
          values.push_back(number);
          number = -1;
        } else {
          if (c >= 0x40 && c <= 0x7E) {  // the final byte
            values.push_back(number);
            if (answer(static_cast<char>(c), values))
              return true;
          }
          state = before;
        }
        break;
    }
  }
}

// Asks the terminal for its attributes (Primary Device Attributes) and tells whether the answer
// lists sixel graphics (attribute 4). Every terminal of the VT family answers; what else arrives
// meanwhile is keys typed ahead, which the key wait would empty anyway.
bool terminalOffersSixels() {
  terminalRaw();
  writeOut("\x1b[c");
  bool sixels = false;
  readTerminalAnswers([&](char final, const std::vector<long>& attributes) {
    if (final != 'c')
      return false;
    sixels = std::find(attributes.begin(), attributes.end(), 4) != attributes.end();
    return true;
  });
  return sixels;
}

// The largest sixel picture the terminal shows, in pixels: what it answers to XTSMGRAPHICS (the
// graphics geometry's maximum, CSI ? 2 ; 1 ; 0 S), else 1000 x 1000, the limit of the terminals
// that do not tell theirs. The question is followed by the attributes question, which every
// terminal answers: an answer to that first means no answer to the other is coming, so a terminal
// that does not know the question costs one round trip, and one that answers neither the bound of
// the attributes question.
struct PixelLimit {
  int width = 1000;
  int height = 1000;
};

PixelLimit terminalGraphicsLimit() {
  PixelLimit limit;
  terminalRaw();
  writeOut("\x1b[?2;1;0S\x1b[c");
  readTerminalAnswers([&](char final, const std::vector<long>& values) {
    // ? 2 ; 0 ; width ; height S: the geometry's maximum, read with success.
    if (final == 'S' && values.size() == 4 && values[0] == 2 && values[1] == 0 && values[2] > 0 &&
        values[3] > 0) {
      limit.width = static_cast<int>(values[2]);
      limit.height = static_cast<int>(values[3]);
    }
    return final == 'c';  // the attributes come after the geometry, if it came at all
  });
  return limit;
}

// -- The picture ----------------------------------------------------------------------------------
// Changing the size of the terminal sets it; the next look for keys draws the picture again.
volatile sig_atomic_t resized = 0;

void onResize(int) {
  resized = 1;
  inputWakeUp();  // a key wait draws the picture anew at once
}

// Reduces (or enlarges) the framebuffer to w x h pixels for a small picture. Each pixel takes the
// colour found most often, black aside, in the part of the screen it covers: a line one pixel wide
// stays in its colour instead of fading into the black around it. Black only where all is black.
std::vector<std::uint8_t> reduce(const Framebuffer& frame, int w, int h) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h, 0);
  if (w <= Framebuffer::width && h <= Framebuffer::height) {
    // Smaller: every pixel of the screen counts for one pixel of the picture. The screen is
    // mostly black, which is not counted: sixteen black pixels are skipped in one look.
    std::array<std::uint16_t, Framebuffer::width> columnOf{};
    for (int i = 0; i < w; ++i) {
      for (int x = i * Framebuffer::width / w; x < (i + 1) * Framebuffer::width / w; ++x)
        columnOf[x] = static_cast<std::uint16_t>(i);
    }
    std::vector<int> count(static_cast<std::size_t>(w) * 16);
    for (int j = 0; j < h; ++j) {
      std::fill(count.begin(), count.end(), 0);
      for (int y = j * Framebuffer::height / h; y < (j + 1) * Framebuffer::height / h; ++y) {
        const std::uint8_t* row = frame.row(y);
        for (int i = 0; i < Framebuffer::rowBytes; i += 8) {
          std::uint64_t sixteen;
          std::memcpy(&sixteen, row + i, sizeof sixteen);
          if (sixteen == 0)
            continue;
          for (int k = i; k < i + 8; ++k) {
            if (const int c = row[k] >> 4; c != 0)
              ++count[columnOf[2 * k] * 16 + c];
            if (const int c = row[k] & 0x0F; c != 0)
              ++count[columnOf[2 * k + 1] * 16 + c];
          }
        }
      }
      for (int i = 0; i < w; ++i) {
        const int* counts = count.data() + i * 16;
        int best = 0;
        for (int c = 1; c < 16; ++c) {
          if (counts[c] > counts[best])
            best = c;
        }
        out[static_cast<std::size_t>(j) * w + i] = static_cast<std::uint8_t>(best);
      }
    }
    return out;
  }
  std::vector<int> columnFrom(w + 1);
  for (int i = 0; i <= w; ++i)
    columnFrom[i] = i * Framebuffer::width / w;
  for (int j = 0; j < h; ++j) {
    const int y0 = j * Framebuffer::height / h;
    const int y1 = std::max((j + 1) * Framebuffer::height / h, y0 + 1);
    for (int i = 0; i < w; ++i) {
      const int x0 = columnFrom[i];
      const int x1 = std::max(columnFrom[i + 1], x0 + 1);
      std::array<int, 16> count{};
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
          ++count[frame.at(x, y)];
      }
      int best = 0;
      for (int c = 1; c < 16; ++c) {
        if (count[c] > 0 && (best == 0 || count[c] > count[best]))
          best = c;
      }
      out[static_cast<std::size_t>(j) * w + i] = static_cast<std::uint8_t>(best);
    }
  }
  return out;
}

// How the terminal shows pictures.
enum class Graphics { cells, sixels, kitty, iterm };

// The part of the terminal the picture takes, in cells, and the size of one cell in pixels.
struct Layout {
  int columns = 0;  // of the whole terminal
  int rows = 0;
  int left = 0;  // where the picture starts, 0-based
  int top = 0;
  int width = 1;  // the picture, in cells
  int height = 1;
  int cellWidth = 0;  // pixels, as the terminal reports them or as assumed
  int cellHeight = 0;
  bool operator==(const Layout&) const = default;
};

// As large as fits with the aspect kept, centred in the rows above the `textRows` kept free for
// text under it; a sixel picture no more pixels than `limit`, which the terminal would not show. A
// terminal that does not tell its pixels is taken to have cells twice as high as wide, as nearly
// every font has.
Layout layoutFor(Graphics graphics, int textRows = 0, PixelLimit limit = {}) {
  Layout l;
  struct winsize ws {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    l.columns = ws.ws_col;
    l.rows = ws.ws_row;
    if (ws.ws_xpixel >= ws.ws_col && ws.ws_ypixel >= ws.ws_row) {
      l.cellWidth = ws.ws_xpixel / ws.ws_col;
      l.cellHeight = ws.ws_ypixel / ws.ws_row;
    }
  } else {
    l.columns = 80;
    l.rows = 24;
  }
  if (l.cellWidth == 0) {
    l.cellWidth = 10;
    l.cellHeight = 20;
  }
  // A picture that reaches the last row would scroll the screen in some terminals.
  const int free = std::max(1, l.rows - textRows);
  const int rows = graphics == Graphics::cells ? free : std::max(1, free - 1);
  const long cw = l.cellWidth;
  const long ch = l.cellHeight;
  long width = l.columns;
  long height = width * cw * Framebuffer::height / (Framebuffer::width * ch);
  if (height > rows) {
    height = rows;
    width =
        std::min<long>(l.columns, height * ch * Framebuffer::width / (Framebuffer::height * cw));
  }
  // Short of the limit itself: xterm shows no picture as wide as its limit, only a narrower one.
  const long widest = limit.width - 1;
  const long highest = limit.height - 1;
  if (graphics == Graphics::sixels && (width * cw > widest || height * ch > highest)) {
    // Smaller by one factor across and down, so that the aspect stays.
    const double scale = std::min(static_cast<double>(widest) / static_cast<double>(width * cw),
                                  static_cast<double>(highest) / static_cast<double>(height * ch));
    width = static_cast<long>(static_cast<double>(width) * scale);
    height = static_cast<long>(static_cast<double>(height) * scale);
  }
  l.width = static_cast<int>(std::max(1L, width));
  l.height = static_cast<int>(std::max(1L, height));
  l.left = (l.columns - l.width) / 2;
  l.top = (free - l.height) / 2;
  return l;
}

// -- Text in cells --------------------------------------------------------------------------------
// In cells the text drawn on the screen is written as the terminal's own characters: at 8 x 8
// pixels a character, the report would otherwise be blocks no one can read.

// A run of text placed in the terminal: its first cell, 0-based.
struct Placed {
  const TextRun* run;
  int column;
  int row;
};

// The cell of the picture that shows screen pixel v of a side `size` long in `cells` cells.
int cellOf(int v, int cells, int size) {
  return std::clamp(v, 0, size - 1) * cells / size;
}

// The runs in reading order: top to bottom, then left to right.
std::vector<const TextRun*> inReadingOrder(const std::vector<TextRun>& runs) {
  std::vector<const TextRun*> order;
  for (const TextRun& run : runs)
    order.push_back(&run);
  std::stable_sort(order.begin(), order.end(), [](const TextRun* a, const TextRun* b) {
    return a->y != b->y ? a->y < b->y : a->x < b->x;
  });
  return order;
}

// The column of the picture where a run's first character stands.
int columnOf(const TextRun& run, const Layout& l) {
  return l.left + cellOf(run.x, l.width, Framebuffer::width);
}

// Every run over the picture, in the row of its characters' middle and from the column of its
// first character. Cells are seldom 8 x 8 pixels: a run that would go past the terminal's right
// edge moves left, and one that would cover a run placed before it on its row moves down a row
// (the report's lines stand 10 pixels apart, closer than most rows). False when a run does not
// fit so, within the picture's rows and the terminal's columns.
bool placeOver(const std::vector<TextRun>& runs, const Layout& l, std::vector<Placed>& placed) {
  placed.clear();
  const std::vector<const TextRun*> order = inReadingOrder(runs);
  // All runs move left together, so that lines that begin at one place still do.
  int shift = 0;
  for (const TextRun* run : order) {
    const int length = static_cast<int>(run->text.size());
    if (length > l.columns)
      return false;
    shift = std::max(shift, columnOf(*run, l) + length - l.columns);
  }
  for (const TextRun* run : order) {
    const int length = static_cast<int>(run->text.size());
    int row = l.top + cellOf(run->y + fontHeight / 2, l.height, Framebuffer::height);
    const int column = std::max(0, columnOf(*run, l) - shift);
    auto covers = [&](const Placed& p) {
      return p.row == row && p.column < column + length &&
             column < p.column + static_cast<int>(p.run->text.size());
    };
    while (std::any_of(placed.begin(), placed.end(), covers))
      ++row;
    if (row >= l.top + l.height)
      return false;
    placed.push_back({run, column, row});
  }
  return true;
}

// How many rows the runs take one under the other, each wrapped at the terminal's right edge.
int rowsUnder(const std::vector<TextRun>& runs, int columns) {
  int rows = 0;
  for (const TextRun& run : runs)
    rows += (static_cast<int>(run.text.size()) + columns - 1) / columns;
  return rows;
}

// Where the cells are too few, the runs in rows of their own under the picture, in reading order,
// from the picture's left edge or as far left as the longest needs; rows past the terminal's last
// are left out. A run longer than a row goes on in the next rows.
void placeUnder(const std::vector<TextRun>& runs, const Layout& l, std::vector<Placed>& placed) {
  placed.clear();
  std::size_t longest = 0;
  for (const TextRun& run : runs)
    longest = std::max(longest, run.text.size());
  const int column = std::max(0, std::min(l.left, l.columns - static_cast<int>(longest)));
  int row = l.top + l.height;
  for (const TextRun* run : inReadingOrder(runs)) {
    placed.push_back({run, column, row});
    row += (column + static_cast<int>(run->text.size()) + l.columns - 1) / l.columns;
  }
}

// The character a text shows in a cell: the font's printable ASCII as it is; any other code, which
// the font draws as a box, as a question mark rather than a control character for the terminal.
char cellCharacter(char code) {
  return code >= 0x20 && code <= 0x7E ? code : '?';
}

// -- Cells ----------------------------------------------------------------------------------------
// The terminal numbers its 16 colours red before blue: the pen of each palette colour.
constexpr std::array<std::uint8_t, 16> ansiPen = {0, 4,  2,  6,  1, 5,  3,  7,
                                                  8, 12, 10, 14, 9, 13, 11, 15};

// What a terminal can show in its cells: colours (not where its description has fewer than 8),
// and the half blocks of Unicode (only where the locale is UTF-8; plain ASCII otherwise).
struct CellStyle {
  bool colours = true;
  bool unicode = true;
};

// One cell as written to the terminal.
struct Cell {
  char symbol = 0;      // 0: nothing, the terminal's own background; a block below; a character
  std::uint8_t fg = 0;  // palette colours
  std::uint8_t bg = 0;
  bool operator==(const Cell&) const = default;
};
constexpr char upperHalf = 1;  // U+2580: the upper half in the foreground, the lower in the back
constexpr char lowerHalf = 2;  // U+2584, without colours: the lower half lit
constexpr char fullBlock = 3;  // U+2588, without colours: both halves lit

// A blank shows its background alone.
Cell blankCell(std::uint8_t colour) {
  return {' ', colour, colour};
}

// The cell of two pixels one above the other, in the style the terminal takes. With colours and
// without the half blocks, a cell shows one colour: the upper pixel's, or the lower's where the
// upper is black. Without colours, what is not black is lit: in half blocks, or in ASCII as ' for
// the upper half, . for the lower and : for both.
Cell pairCell(std::uint8_t upper, std::uint8_t lower, CellStyle style) {
  if (style.colours && style.unicode)
    return upper == lower ? blankCell(upper) : Cell{upperHalf, upper, lower};
  if (style.colours)
    return blankCell(upper != 0 ? upper : lower);
  const int lit = (upper != 0 ? 1 : 0) | (lower != 0 ? 2 : 0);
  static constexpr char blocks[] = {' ', upperHalf, lowerHalf, fullBlock};
  static constexpr char ascii[] = {' ', '\'', '.', ':'};
  return {style.unicode ? blocks[lit] : ascii[lit], 15, 0};
}

// The picture in cells, two pixels in each one above the other, over the whole terminal, row by
// row; the text written over it or under it as `placed` says.
std::vector<Cell> cellsOf(const Framebuffer& frame, bool blank, const Layout& l,
                          const std::vector<Placed>& placed, CellStyle style) {
  std::vector<Cell> cells(static_cast<std::size_t>(l.columns) * l.rows);
  if (!blank) {
    const std::vector<std::uint8_t> halves = reduce(frame, l.width, 2 * l.height);
    for (int row = 0; row < l.height && l.top + row < l.rows; ++row) {
      for (int column = 0; column < l.width && l.left + column < l.columns; ++column) {
        const std::uint8_t upper = halves[static_cast<std::size_t>(2 * row) * l.width + column];
        const std::uint8_t lower = halves[static_cast<std::size_t>(2 * row + 1) * l.width + column];
        cells[static_cast<std::size_t>(l.top + row) * l.columns + l.left + column] =
            pairCell(upper, lower, style);
      }
    }
  }
  for (const Placed& p : placed) {
    int row = p.row;
    int column = p.column;
    for (char code : p.run->text) {
      if (column == l.columns) {
        column = 0;
        ++row;
      }
      if (row >= l.rows)
        break;
      const char c = cellCharacter(code);
      cells[static_cast<std::size_t>(row) * l.columns + column++] =
          c == ' ' ? blankCell(0) : Cell{c, p.run->colour, 0};
    }
  }
  return cells;
}

// The copy of the frame that the cells' picture is made from where text stands over it: the
// characters' own pixels are taken out, so that no blocks of them stand beside the characters in
// the cells a run of text does not fill.
void withoutText(const Framebuffer& frame, const std::vector<TextRun>& runs, Framebuffer& out) {
  out = frame;
  for (const TextRun& run : runs) {
    int left = run.x;
    for (unsigned char code : run.text) {
      const Glyph& glyph = fontGlyph(code);
      for (int row = 0; row < fontHeight; ++row) {
        const int y = run.y + row;
        if (y < 0 || y >= Framebuffer::height)
          continue;
        for (int column = 0; column < fontWidth; ++column) {
          const int x = left + column;
          if ((glyph[row] & (0x80u >> column)) && x >= 0 && x < Framebuffer::width &&
              out.at(x, y) == run.colour)
            out.set(x, y, 0);
        }
      }
      left += fontWidth;
    }
  }
}

// -- Kitty ----------------------------------------------------------------------------------------
// The kitty protocol takes the picture as a PNG file, which the terminal scales to the cells it is
// told: some 8 KB of base64 a picture where its pixels as they are would be 1.5 MB.

std::string base64(std::string_view bytes) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (n > 1)
      v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (n > 2)
      v |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += n > 1 ? digits[(v >> 6) & 63] : '=';
    out += n > 2 ? digits[v & 63] : '=';
  }
  return out;
}

// The picture as image 1 of the terminal, shown over `width` x `height` cells from the cursor,
// which stays where it is. The terminal answers nothing (q=2): an answer would arrive as keys. The
// data goes in pieces of 4096 bytes, the most the protocol takes in one.
std::string kittyPicture(const std::string& png, int width, int height) {
  const std::string data = base64(png);
  constexpr std::size_t piece = 4096;
  std::string out;
  for (std::size_t from = 0; from < data.size() || from == 0; from += piece) {
    const bool more = from + piece < data.size();
    char head[96];
    if (from == 0)
      std::snprintf(head, sizeof head, "\x1b_Ga=T,f=100,i=1,p=1,q=2,C=1,c=%d,r=%d,m=%d;", width,
                    height, more ? 1 : 0);
    else
      std::snprintf(head, sizeof head, "\x1b_Gm=%d;", more ? 1 : 0);
    out += head;
    out.append(data, from, piece);
    out += "\x1b\\";
  }
  return out;
}

constexpr const char* kittyForget = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";  // image 1, and its data

constexpr int cellPixels = 8;  // what libchafa looks at in a cell, across and down

class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(ChafaTermInfo* termInfo, Graphics graphics, PixelLimit limit, CellStyle style)
      : termInfo_(termInfo), graphics_(graphics), limit_(limit), style_(style) {
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &action, &previousResize_);
    if (graphics_ == Graphics::cells)
      learnColours();
    std::fflush(stdout);  // what the console wrote stays on the normal screen
    terminalGraphicsScreenOn();
  }

  ~TerminalDisplay() override {
    if (graphics_ == Graphics::kitty && drawn_)
      writeOut(kittyForget);
    terminalGraphicsScreenOff();
    ::sigaction(SIGWINCH, &previousResize_, nullptr);
    InLibrary inLibrary;
    chafa.chafa_term_info_unref(termInfo_);
  }

  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  Traits traits() const override {
    return {.keysFromStandardInput = true,
            .pointer = true,
            .pointerOnRequest = true,
            .statusRow = true};
  }

  // The status stands in the terminal's last row, under the picture: in cells a row is kept free
  // for it; the graphics keep the last row free anyway.
  void status(std::string_view text) override { status_ = text; }

  void present(const Framebuffer& frame) override {
    const std::vector<TextRun>& runs = graphics_ == Graphics::cells ? gfxTextRuns() : noText_;
    const int statusRows = graphics_ == Graphics::cells && !status_.empty() ? 1 : 0;
    Layout layout = layoutFor(graphics_, statusRows, limit_);
    if (drawn_ && layout == wanted_ && frame == last_ && runs == lastText_ &&
        status_ == shownStatus_)
      return;  // the same picture is there already
    const Layout wanted = layout;
    // A screen just cleared, as the graphics start shows it, needs no picture: the cleared
    // terminal is enough until something is drawn.
    const bool blank = std::all_of(frame.bytes.begin(), frame.bytes.end(),
                                   [](std::uint8_t pair) { return pair == 0; });
    std::string out = "\x1b[0m";
    if (graphics_ == Graphics::cells) {
      std::vector<Placed> placed;
      bool over = placeOver(runs, layout, placed);
      if (!over) {
        layout = layoutFor(graphics_,
                           std::min(rowsUnder(runs, layout.columns) + statusRows, layout.rows - 1));
        placeUnder(runs, layout, placed);
      }
      const Framebuffer* picture = &frame;
      if (over && !runs.empty()) {
        withoutText(frame, runs, scratch_);
        picture = &scratch_;
      }
      std::vector<Cell> cells = cellsOf(*picture, blank, layout, placed, style_);
      const bool again = !drawn_ || !(layout == shown_);
      if (again)
        out += "\x1b[2J";  // what a picture of another size left behind goes
      writeCells(cells, again ? nullptr : &cells_, layout.columns, out);
      cells_ = std::move(cells);
    } else {
      if (!drawn_ || !(layout == shown_) || blank)
        out += "\x1b[2J";
      if (blank && drawn_ && graphics_ == Graphics::kitty)
        out += kittyForget;  // a picture is no text of the screen: taken away as well
      if (!blank) {
        char position[32];
        std::snprintf(position, sizeof position, "\x1b[%d;%dH", layout.top + 1, layout.left + 1);
        out += position;
        out += picture(frame, layout);
      }
    }
    if (!status_.empty() || !shownStatus_.empty()) {
      char position[32];
      std::snprintf(position, sizeof position, "\x1b[%d;1H\x1b[0m\x1b[2K", layout.rows);
      out += position;
      // Short of the last column: a character there would scroll some terminals.
      for (std::size_t i = 0;
           i < status_.size() && i + 1 < static_cast<std::size_t>(layout.columns); ++i)
        out += cellCharacter(status_[i]);
    }
    out += "\x1b[0m";
    writeOut(out);
    shownStatus_ = status_;
    shown_ = layout;
    wanted_ = wanted;
    last_ = frame;
    lastText_ = runs;
    drawn_ = true;
  }

  void pollKeys(std::deque<InputEvent>& events, const Framebuffer& frame, int waitMs) override {
    if (resized || terminalGraphicsScreenLost()) {
      resized = 0;
      drawn_ = false;
      present(frame);
    }
    const std::size_t before = events.size();
    stdinPollKeys(events, waitMs);
    for (std::size_t i = before; i < events.size(); ++i) {
      if (events[i].inCells)
        toPixels(events[i]);
    }
  }

 private:
  // The pointer's cell as the pixel of the screen at the cell's middle, clamped to the screen.
  void toPixels(InputEvent& e) const {
    const Layout& l = shown_;
    const long cx = (2L * (e.x - 1 - l.left) + 1) * Framebuffer::width / (2L * l.width);
    const long cy = (2L * (e.y - 1 - l.top) + 1) * Framebuffer::height / (2L * l.height);
    e.x = static_cast<int>(std::clamp<long>(cx, 0, Framebuffer::width - 1));
    e.y = static_cast<int>(std::clamp<long>(cy, 0, Framebuffer::height - 1));
    e.inCells = false;
    e.precision = std::max((Framebuffer::width + l.width - 1) / l.width,
                           (Framebuffer::height + l.height - 1) / l.height);
  }

  // The sequences that set each pair of colours, as this terminal's description has them.
  void learnColours() {
    InLibrary inLibrary;
    for (int fg = 0; fg < 16; ++fg) {
      for (int bg = 0; bg < 16; ++bg) {
        char sequence[CHAFA_TERM_SEQ_LENGTH_MAX];
        char* end = chafa.chafa_term_info_emit_set_color_fgbg_16(termInfo_, sequence, ansiPen[fg],
                                                                 ansiPen[bg]);
        std::string& colours = colours_[fg * 16 + bg];
        colours.assign(sequence, end);
        if (colours.empty()) {  // not in the description: the form every colour terminal takes
          std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dm",
                        ansiPen[fg] < 8 ? 30 + ansiPen[fg] : 90 + ansiPen[fg] - 8,
                        ansiPen[bg] < 8 ? 40 + ansiPen[bg] : 100 + ansiPen[bg] - 8);
          colours = sequence;
        }
      }
    }
  }

  // Appends the cells that differ from `before` (all that show something without it), each run of
  // them from a cursor moved to its first; the colours are set only where they change.
  void writeCells(const std::vector<Cell>& cells, const std::vector<Cell>* before, int columns,
                  std::string& out) const {
    int pen = -1;  // the colours set: fg * 16 + bg, -1 the terminal's own
    int cursor = -1;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const Cell& cell = cells[i];
      if (before != nullptr ? cell == (*before)[i] : cell.symbol == 0)
        continue;
      const int at = static_cast<int>(i);
      if (at != cursor) {
        char position[32];
        std::snprintf(position, sizeof position, "\x1b[%d;%dH", at / columns + 1, at % columns + 1);
        out += position;
      }
      // After the last column the cursor waits at the edge: the next cell is placed anew.
      cursor = (at + 1) % columns == 0 ? -1 : at + 1;
      if (cell.symbol == 0) {
        if (pen != -1)
          out += "\x1b[0m";
        pen = -1;
        out += ' ';
        continue;
      }
      const int colours = cell.fg * 16 + cell.bg;
      if (colours != pen && style_.colours) {
        out += colours_[colours];
        pen = colours;
      }
      if (cell.symbol == upperHalf)
        out += "\u2580";
      else if (cell.symbol == lowerHalf)
        out += "\u2584";
      else if (cell.symbol == fullBlock)
        out += "\u2588";
      else
        out += cell.symbol;
    }
  }

  // The picture as one graphics sequence for this terminal.
  std::string picture(const Framebuffer& frame, const Layout& layout) {
    if (graphics_ == Graphics::kitty) {
      std::string png;
      std::string why;
      if (encodeScreenshot(frame, png, why))
        return kittyPicture(png, layout.width, layout.height);
      // A picture that cannot be encoded goes as libchafa sends it, uncompressed.
    }
    return render(frame, layout);
  }

  // The picture as libchafa writes it for this terminal, in sixels or as a kitty or iTerm2 image.
  std::string render(const Framebuffer& frame, const Layout& layout) {
    // Kitty and iTerm2 scale a picture to the cells they are told themselves: more pixels than the
    // screen has would only be more to send.
    int cellWidth = layout.cellWidth;
    int cellHeight = layout.cellHeight;
    if (graphics_ == Graphics::kitty || graphics_ == Graphics::iterm) {
      cellWidth = std::max(1, std::min(cellWidth, Framebuffer::width / layout.width));
      cellHeight = std::max(1, std::min(cellHeight, Framebuffer::height / layout.height));
    }
    const int w = layout.width * cellWidth;
    int h = layout.height * cellHeight;
    if (graphics_ == Graphics::sixels)
      h -= h % 6;  // sixels come in bands of six rows: libchafa would scale to that
    const std::vector<std::uint8_t> colours = reduce(frame, w, h);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    std::uint8_t* p = rgba.data();
    for (std::uint8_t colour : colours) {
      const std::uint32_t rgb = paletteRgb[colour];
      *p++ = static_cast<std::uint8_t>(rgb >> 16);
      *p++ = static_cast<std::uint8_t>(rgb >> 8);
      *p++ = static_cast<std::uint8_t>(rgb);
      *p++ = 0xFF;
    }

    InLibrary inLibrary;
    // With more than one thread libchafa hands the work to a pool of GLib threads and waits for
    // them; where the pool's threads cannot all be started (the user's limit of processes, no
    // address space left for their stacks) it would wait for ever, here with every signal
    // blocked. On one thread it does the work itself, which for one picture costs little more.
    chafa.chafa_set_n_threads(1);
    ChafaCanvasConfig* config = chafa.chafa_canvas_config_new();
    chafa.chafa_canvas_config_set_geometry(config, layout.width, layout.height);
    chafa.chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    chafa.chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa.chafa_canvas_config_set_color_space(config, CHAFA_COLOR_SPACE_RGB);
    // Sixels with the 256 colours of the terminal's usual palette: libchafa's own palette for a
    // picture that is nearly all black loses the few colours there are and gives greys.
    chafa.chafa_canvas_config_set_canvas_mode(config, graphics_ == Graphics::sixels
                                                          ? CHAFA_CANVAS_MODE_INDEXED_256
                                                          : CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa.chafa_canvas_config_set_pixel_mode(
        config, graphics_ == Graphics::sixels  ? CHAFA_PIXEL_MODE_SIXELS
                : graphics_ == Graphics::kitty ? CHAFA_PIXEL_MODE_KITTY
                                               : CHAFA_PIXEL_MODE_ITERM2);
    chafa.chafa_canvas_config_set_cell_geometry(config, cellWidth, cellHeight);
    ChafaCanvas* canvas = chafa.chafa_canvas_new(config);
    chafa.chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), w, h,
                                       w * 4);
    GString* printed = chafa.chafa_canvas_print(canvas, termInfo_);
    std::string text(printed->str, printed->len);
    chafa.g_string_free(printed, TRUE);
    chafa.chafa_canvas_unref(canvas);
    chafa.chafa_canvas_config_unref(config);
    return text;
  }

  ChafaTermInfo* termInfo_;  // how this terminal is told what to show
  Graphics graphics_;
  PixelLimit limit_;  // sixels: the largest picture the terminal shows
  CellStyle style_;   // cells: what the terminal can show in them
  struct sigaction previousResize_ {};
  std::array<std::string, 256> colours_;  // cells: the sequence for each fg * 16 + bg
  Layout shown_;                          // where the picture stands
  Layout wanted_;                         // the layout of the whole terminal it was made for
  Framebuffer last_;                      // the frame and the text shown
  std::vector<TextRun> lastText_;
  std::vector<Cell> cells_;  // cells: what every cell of the terminal shows
  Framebuffer scratch_;      // cells: the frame with the text's own pixels taken out
  const std::vector<TextRun> noText_;
  std::string status_;  // the status row, as asked for and as shown
  std::string shownStatus_;
  bool drawn_ = false;
};

// What the terminal offers: first what libchafa knows from the environment (TERM and what the
// terminals themselves set), then, where that names no graphics, the terminal's own answer.
Graphics graphicsOf(ChafaTermInfo* info, bool askable) {
  if (chafa.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
    return Graphics::kitty;
  if (chafa.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE))
    return Graphics::iterm;
  if (chafa.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS))
    return Graphics::sixels;
  if (askable && terminalOffersSixels()) {
    // A terminal that libchafa does not know by name gets the sequences every sixel terminal takes.
    if (chafa.chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS, "\x1bP%1;%2;%3q",
                                      nullptr) &&
        chafa.chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_END_SIXELS, "\x1b\\", nullptr))
      return Graphics::sixels;
  }
  return Graphics::cells;
}

// Standard input is the terminal that standard output shows: its answers come back there.
bool sameTerminal() {
  struct stat in {};
  struct stat out {};
  return ::isatty(STDIN_FILENO) && ::fstat(STDIN_FILENO, &in) == 0 &&
         ::fstat(STDOUT_FILENO, &out) == 0 && in.st_rdev == out.st_rdev;
}

}  // namespace

std::unique_ptr<Display> createTerminalDisplay(CannotOpen& reason) {
  if (!::isatty(STDOUT_FILENO)) {
    // Only asked for by name: detection does not try it there.
    reason = {"standard output is not a terminal", true, true};
    return nullptr;
  }
  if (!chafaMissing().empty()) {
    reason = {"no picture in the terminal without libchafa (" + chafaMissing() + ")", true, false};
    return nullptr;
  }
  ChafaTermInfo* info = nullptr;
  {
    InLibrary inLibrary;
    info = chafa.chafa_term_db_detect(chafa.chafa_term_db_get_default(), environ);
  }
  if (info == nullptr) {
    reason.why = "libchafa has no description of this terminal";
    return nullptr;
  }
  const Graphics graphics = graphicsOf(info, sameTerminal());
  const PixelLimit limit =
      graphics == Graphics::sixels && sameTerminal() ? terminalGraphicsLimit() : PixelLimit{};
  // What the cells may hold: colours where the terminal's description has at least 8 (or where
  // there is none to ask), the half blocks where the locale is UTF-8, plain ASCII elsewhere.
  const int colours = terminalDescribedColours();
  const CellStyle style{.colours = colours < 0 || colours >= 8, .unicode = localeIsUtf8()};
  return std::make_unique<TerminalDisplay>(info, graphics, limit, style);
}
