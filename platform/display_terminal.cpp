// The terminal display: the picture drawn in the terminal itself, for a user at a terminal with no
// desktop to open a window on (over SSH, in a container). Sixel, kitty or iTerm2 graphics where the
// terminal offers them, character cells in the 16 colours otherwise, on the terminal's alternate
// screen; the keys come from standard input as offscreen.
#include "platform/display.h"

#include <chafa.h>
#include <errno.h>
#include <pthread.h>  // pthread_sigmask: the library's threads take no signals
#include <signal.h>
#include <sys/ioctl.h>  // TIOCGWINSZ: the terminal's size in cells and pixels
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"  // stdinPollKeys
#include "platform/library.h"
#include "platform/runtime.h"
#include "platform/terminal.h"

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
  X(chafa_canvas_config_set_symbol_map)            \
  X(chafa_canvas_config_set_work_factor)           \
  X(chafa_canvas_config_unref)                     \
  X(chafa_canvas_draw_all_pixels)                  \
  X(chafa_canvas_new)                              \
  X(chafa_canvas_print)                            \
  X(chafa_canvas_unref)                            \
  X(chafa_symbol_map_add_by_tags)                  \
  X(chafa_symbol_map_new)                          \
  X(chafa_symbol_map_unref)                        \
  X(chafa_term_db_detect)                          \
  X(chafa_term_db_get_default)                     \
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

// libchafa and GLib run their own arithmetic, and threads of their own that start with the control
// word and the signal mask of the thread that calls them: they run with the x87 exceptions masked,
// and with the signals blocked, so that every signal is taken by the run's own thread and none
// interrupts a worker halfway. The run's own word and mask are put back afterwards, with nothing
// pending from the library's work.
class InLibrary {
 public:
  InLibrary() {
    fpuWait();
    asm volatile("fnstcw %0" : "=m"(word_));
    std::uint16_t quiet = 0x037F;
    asm volatile("fldcw %0" : : "m"(quiet));
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &mask_);
  }
  ~InLibrary() {
    asm volatile("fnclex\n\tfldcw %0" : : "m"(word_));
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  InLibrary(const InLibrary&) = delete;
  InLibrary& operator=(const InLibrary&) = delete;

 private:
  std::uint16_t word_ = 0;
  sigset_t mask_{};
};

// -- Writing to the terminal ----------------------------------------------------------------------
// A terminal that takes nothing more (hung up, gone) is no failure of the run: the key wait still
// ends it.
void writeOut(std::string_view text) {
  writeAll(STDOUT_FILENO, text.data(), text.size());
}

// -- Asking the terminal --------------------------------------------------------------------------
// How long a terminal may take to answer: a round trip over a slow connection. A terminal that
// never answers delays the start by this much only.
constexpr int answerWaitMs = 500;

// Asks the terminal for its attributes (Primary Device Attributes) and tells whether the answer
// lists sixel graphics (attribute 4). Every terminal of the VT family answers; what else arrives
// meanwhile is keys typed ahead, which the key wait would empty anyway.
bool terminalOffersSixels() {
  terminalRaw();
  writeOut("\x1b[c");
  enum { before, escape, bracket, parameters } state = before;
  std::vector<int> attributes;
  int number = -1;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(answerWaitMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    int c = inputNext(left > 0 ? static_cast<int>(left) : 0);
    if (c < 0)
      return false;  // no answer in time, or the end of input: nobody there to answer
    switch (state) {
      case before:
        state = c == 0x1B ? escape : before;
        break;
      case escape:
        state = c == '[' ? bracket : (c == 0x1B ? escape : before);
        break;
      case bracket:
        state = c == '?' ? parameters : before;
        break;
      case parameters:
        if (c >= '0' && c <= '9') {
          number = (number < 0 ? 0 : number * 10) + (c - '0');
          number = std::min(number, 100000);
        } else if (c == ';' || c == 'c') {
          attributes.push_back(number);
          number = -1;
          if (c == 'c')
            return std::find(attributes.begin(), attributes.end(), 4) != attributes.end();
        } else {
          state = before;  // not the answer
          attributes.clear();
          number = -1;
        }
        break;
    }
  }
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
        const std::uint8_t* row = frame.pixels.data() + y * Framebuffer::width;
        for (int x = x0; x < x1; ++x)
          ++count[row[x] & 0x0F];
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

// As large as fits with the aspect kept, centred. A terminal that does not tell its pixels is taken
// to have cells twice as high as wide, as nearly every font has.
Layout layoutFor(Graphics graphics) {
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
  const int rows = graphics == Graphics::cells ? l.rows : std::max(1, l.rows - 1);
  const long cw = l.cellWidth;
  const long ch = l.cellHeight;
  long width = l.columns;
  long height = width * cw * Framebuffer::height / (Framebuffer::width * ch);
  if (height > rows) {
    height = rows;
    width =
        std::min<long>(l.columns, height * ch * Framebuffer::width / (Framebuffer::height * cw));
  }
  l.width = static_cast<int>(std::max(1L, width));
  l.height = static_cast<int>(std::max(1L, height));
  l.left = (l.columns - l.width) / 2;
  l.top = (l.rows - l.height) / 2;
  return l;
}

constexpr int cellPixels = 8;  // what libchafa looks at in a cell, across and down

class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(ChafaTermInfo* termInfo, Graphics graphics)
      : termInfo_(termInfo), graphics_(graphics) {
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &action, &previousResize_);
    std::fflush(stdout);  // what the console wrote stays on the normal screen
    terminalGraphicsScreenOn();
  }

  ~TerminalDisplay() override {
    terminalGraphicsScreenOff();
    ::sigaction(SIGWINCH, &previousResize_, nullptr);
    InLibrary inLibrary;
    chafa.chafa_term_info_unref(termInfo_);
  }

  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  const char* name() const override { return "terminal"; }
  bool keysFromStandardInput() const override { return true; }

  void present(const Framebuffer& frame) override {
    const Layout layout = layoutFor(graphics_);
    const bool moved = !(layout == shown_);
    if (!moved && drawn_ && frame.pixels == last_.pixels)
      return;  // the same picture is there already
    // A screen just cleared, as the graphics start shows it, needs no picture: the cleared
    // terminal is enough until something is drawn.
    const bool blank = std::all_of(frame.pixels.begin(), frame.pixels.end(),
                                   [](std::uint8_t c) { return c == 0; });
    std::string out;
    if (moved || !drawn_ || blank)
      out += "\x1b[0m\x1b[2J";  // what a picture of another size left behind goes
    std::string picture = blank ? std::string() : render(frame, layout);
    // One piece for each row of cells, each at its place; a graphics picture is one piece.
    std::size_t from = 0;
    int row = 0;
    while (from <= picture.size()) {
      std::size_t end = picture.find('\n', from);
      if (end == std::string::npos)
        end = picture.size();
      char position[32];
      std::snprintf(position, sizeof position, "\x1b[%d;%dH", layout.top + row + 1,
                    layout.left + 1);
      out += position;
      out.append(picture, from, end - from);
      from = end + 1;
      ++row;
    }
    out += "\x1b[0m";
    writeOut(out);
    shown_ = layout;
    last_ = frame;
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

  // The picture as libchafa writes it for this terminal: rows of cells separated by newlines, or
  // one graphics sequence.
  std::string render(const Framebuffer& frame, const Layout& layout) {
    const bool cells = graphics_ == Graphics::cells;
    // In cells every cell shows two pixels, one above the other, with the half-block symbols; a
    // graphics picture has the terminal's own pixels. Kitty and iTerm2 scale a picture to the
    // cells they are told themselves: more pixels than the screen has would only be more to send.
    int cellWidth = layout.cellWidth;
    int cellHeight = layout.cellHeight;
    if (graphics_ == Graphics::kitty || graphics_ == Graphics::iterm) {
      cellWidth = std::max(1, std::min(cellWidth, Framebuffer::width / layout.width));
      cellHeight = std::max(1, std::min(cellHeight, Framebuffer::height / layout.height));
    }
    const int w = cells ? layout.width : layout.width * cellWidth;
    int h = cells ? layout.height * 2 : layout.height * cellHeight;
    if (graphics_ == Graphics::sixels)
      h -= h % 6;  // sixels come in bands of six rows: libchafa would scale to that
    const std::vector<std::uint8_t> colours = reduce(frame, w, h);
    // Each pixel handed over as a block of what libchafa looks at, so that it scales nothing.
    const int pw = cells ? cellPixels : 1;
    const int ph = cells ? cellPixels / 2 : 1;
    const int iw = w * pw;
    const int ih = h * ph;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(iw) * ih * 4);
    for (int y = 0; y < ih; ++y) {
      std::uint8_t* p = rgba.data() + static_cast<std::size_t>(y) * iw * 4;
      const std::uint8_t* source = colours.data() + static_cast<std::size_t>(y / ph) * w;
      for (int x = 0; x < iw; ++x) {
        const std::uint32_t rgb = paletteRgb[source[x / pw]];
        *p++ = static_cast<std::uint8_t>(rgb >> 16);
        *p++ = static_cast<std::uint8_t>(rgb >> 8);
        *p++ = static_cast<std::uint8_t>(rgb);
        *p++ = 0xFF;
      }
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
    ChafaSymbolMap* symbols = nullptr;
    if (cells) {
      chafa.chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_16);
      chafa.chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
      chafa.chafa_canvas_config_set_cell_geometry(config, cellPixels, cellPixels);
      symbols = chafa.chafa_symbol_map_new();
      chafa.chafa_symbol_map_add_by_tags(
          symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                CHAFA_SYMBOL_TAG_VHALF));
      chafa.chafa_canvas_config_set_symbol_map(config, symbols);
      // Each half cell is handed over in one colour already: there is nothing to search for, and
      // the least work gives the same cells in a third less time.
      chafa.chafa_canvas_config_set_work_factor(config, 0.0f);
    } else {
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
    }
    ChafaCanvas* canvas = chafa.chafa_canvas_new(config);
    chafa.chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), iw, ih,
                                       iw * 4);
    GString* printed = chafa.chafa_canvas_print(canvas, termInfo_);
    std::string text(printed->str, printed->len);
    chafa.g_string_free(printed, TRUE);
    chafa.chafa_canvas_unref(canvas);
    if (symbols != nullptr)
      chafa.chafa_symbol_map_unref(symbols);
    chafa.chafa_canvas_config_unref(config);
    return text;
  }

  ChafaTermInfo* termInfo_;  // how this terminal is told what to show
  Graphics graphics_;
  struct sigaction previousResize_ {};
  Layout shown_;
  Framebuffer last_;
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

std::unique_ptr<Display> createTerminalDisplay() {
  if (!::isatty(STDOUT_FILENO)) {
    // Only asked for by name: detection does not try it there.
    warnUser("SCHNITT_DISPLAY=terminal, but standard output is not a terminal");
    runHalt(2);
  }
  if (!chafaMissing().empty()) {
    warnUser("no picture in the terminal without libchafa (" + chafaMissing() + ")");
    return nullptr;
  }
  ChafaTermInfo* info = nullptr;
  {
    InLibrary inLibrary;
    info = chafa.chafa_term_db_detect(chafa.chafa_term_db_get_default(), environ);
  }
  if (info == nullptr)
    return nullptr;
  const Graphics graphics = graphicsOf(info, sameTerminal());
  return std::make_unique<TerminalDisplay>(info, graphics);
}
