// The built program in real terminals where no window can be opened: tmux shows the character-cell
// picture (read back cell by cell with its colours), xterm under Xvfb the sixel picture (read back
// from a screenshot of its window). Every end of the run gives the normal screen back.
#include <dlfcn.h>  // dlinfo: where the library to hide lies
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/keys/keyboard.h"
#include "platform/numbers/real.h"
#include "platform/runtime/runtime.h"
#include "platform/screen/graphics.h"
#include "tests/support/child.h"
#include "tests/support/png.h"
#include "tests/support/report.h"
#include "tests/support/tempdir.h"
#include "tests/support/terminal.h"
#include "tests/support/tmux.h"
#include "tests/support/xserver.h"

namespace {

using testsupport::Cell;
using testsupport::Grid;
using testsupport::parseCapture;
using testsupport::Tmux;
using testsupport::scene::lineColumn;
using testsupport::scene::screenX;
using testsupport::scene::screenY;

// The circle's vertices away from the axes, the line and the report: there nothing else lies near.
std::vector<std::pair<int, int>> lonelyCircleVertices() {
  std::vector<std::pair<int, int>> points;
  for (int i = 0; i < 80; ++i) {
    const auto [x, y] = testsupport::scene::circleVertex(i);
    if (std::abs(y - screenY(0)) > 12 && std::abs(x - lineColumn) > 12 &&
        std::abs(x - screenX(0)) > 12 && y > 70)
      points.push_back({x, y});
  }
  return points;
}

bool exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// Waits for a condition, looking every 50 ms (a look may ask the terminal); false when 20 s ran
// out.
bool waitFor(const std::function<bool()>& condition) {
  return testsupport::waitUntil(condition, 20000, 50);
}

// -- The run in a shell ---------------------------------------------------------------------------
// A script for the terminal's shell: a line on the normal screen, the settings before, the run with
// its pid and status, the settings after, and a line after it; then it stays.
void writeRunScript(const testsupport::TempDir& dir, const std::string& term,
                    const std::string& lang = "C.UTF-8") {
  const std::string d = dir.path();
  std::ofstream script(dir.file("run.sh"));
  script << "trap : INT QUIT\n"  // the shell outlives a Ctrl-C that ends the run
         << "printf 'before the run\\n'\n"
         << "stty -g >" << d << "/before\n"
         << "sh -c 'echo $$ >" << d << "/pid; exec env -i PATH=/usr/bin:/bin HOME=" << d
         << " LANG=" << lang << " TERM=" << term << " SCHNITT_LPT1=" << d
         << "/lpt1 SCHNITT_SCREENSHOT=" << d << "/screen.png " << testsupport::programPath()
         << "'\n"
         << "echo $? >" << d << "/status.new\n"
         << "stty -g >" << d << "/after\n"
         << "mv " << d << "/status.new " << d << "/status\n"
         << "printf 'after the run\\n'\n"
         << "exec sleep 600\n";
}

// The terminal's 16 colours that the drawing's colours come out as.
constexpr int ansiBlack = 0;
constexpr int ansiGreen = 2;
constexpr int ansiDarkGrey = 8;
constexpr int ansiWhite = 15;

// Where the picture stands in the pane, in cells.
struct Placement {
  int columns, rows;  // the pane
  int left, top, width, height;
};

// Which of n parts of a side `size` pixels long holds pixel v: part i covers the pixels from
// i * size / n up to (i + 1) * size / n, rounded down.
int partOf(int v, int n, int size) {
  return ((v + 1) * n - 1) / size;
}

// The colour of the half cell that shows the screen point (x, y); -2 where the pane has no cell.
int halfCellAt(const Grid& grid, const Placement& p, int x, int y) {
  const int column = p.left + partOf(x, p.width, 640);
  const int half = partOf(y, 2 * p.height, 480);
  const int row = p.top + half / 2;
  if (row >= static_cast<int>(grid.size()) || column >= static_cast<int>(grid[row].size()))
    return -2;
  const Cell& cell = grid[row][column];
  return half % 2 == 0 ? cell.top : cell.bottom;
}

// Whether the screen point (x, y) lies where the pane shows text: on a row of it, from its first
// character to its last. The picture is not there.
bool underText(const Grid& grid, const Placement& p, int x, int y) {
  const int column = p.left + partOf(x, p.width, 640);
  const int row = p.top + partOf(y, 2 * p.height, 480) / 2;
  if (row >= static_cast<int>(grid.size()))
    return false;
  const std::vector<Cell>& cells = grid[row];
  auto text = [](const Cell& cell) { return !cell.text.empty(); };
  return std::any_of(cells.begin(), cells.begin() + std::min<std::size_t>(column + 1, cells.size()),
                     text) &&
         column < static_cast<int>(cells.size()) &&
         std::any_of(cells.begin() + column, cells.end(), text);
}

// What is wrong with the picture in the pane; empty when it is all there. Where the pane shows
// text, the picture is not looked for.
std::string checkPicture(const Grid& grid, const Placement& p) {
  std::ostringstream wrong;
  const int halves = 2 * p.height;
  int problems = 0;
  auto expect = [&](int x, int y, bool ok, const char* what) {
    if (!ok && !underText(grid, p, x, y) && problems++ < 8)
      wrong << what << " at screen (" << x << ", " << y << "): " << halfCellAt(grid, p, x, y)
            << "; ";
  };
  // The green line's column, wherever its half cells hold nothing else.
  for (int half = 0; half < halves; ++half) {
    const int y0 = half * 480 / halves;
    const int y1 = (half + 1) * 480 / halves;
    const bool alone = (y0 >= 60 && y1 <= 190) || (y0 >= 285 && y1 <= 470);
    if (!alone)
      continue;
    expect(lineColumn, y0, halfCellAt(grid, p, lineColumn, y0) == ansiGreen, "no green line");
    const int besides = 640 / p.width + 1;
    expect(lineColumn - besides, y0, halfCellAt(grid, p, lineColumn - besides, y0) != ansiGreen,
           "green left of the line");
    expect(lineColumn + besides, y0, halfCellAt(grid, p, lineColumn + besides, y0) != ansiGreen,
           "green right of the line");
  }
  for (auto [x, y] : lonelyCircleVertices())
    expect(x, y, halfCellAt(grid, p, x, y) == ansiWhite, "no white circle");
  expect(300, 280, halfCellAt(grid, p, 300, 280) == ansiBlack, "not black inside the circle");
  // The frame's lower edge: the last half row, dark grey from the first column to the last.
  for (int x = 0; x < 640; x += 640 / p.width)
    expect(x, 479, halfCellAt(grid, p, x, 479) == ansiDarkGrey, "no dark grey frame");
  // Nothing coloured outside the picture.
  for (int row = 0; row < static_cast<int>(grid.size()); ++row) {
    for (int column = 0; column < static_cast<int>(grid[row].size()); ++column) {
      const bool inside =
          row >= p.top && row < p.top + p.height && column >= p.left && column < p.left + p.width;
      const Cell& cell = grid[row][column];
      if (!inside && ((cell.top > 0) || (cell.bottom > 0)) && problems++ < 8)
        wrong << "colour outside the picture at cell (" << column << ", " << row << "); ";
    }
  }
  if (static_cast<int>(grid.size()) < p.top + p.height)
    wrong << "only " << grid.size() << " rows; ";
  return wrong.str();
}

class TerminalInTmux : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    if (!tmux_.available())
      GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
    writeRunScript(dir_, "tmux-256color");
    ASSERT_TRUE(tmux_.start(100, 40, "sh " + dir_.file("run.sh")));
  }

  // Waits until the picture stands where it belongs; the failure says what was seen last.
  void expectPicture(const Placement& p) {
    std::string problems;
    const bool shown = waitFor([&] {
      problems = checkPicture(parseCapture(tmux_.capture(true)), p);
      return problems.empty();
    });
    EXPECT_TRUE(shown) << "in a " << p.columns << " x " << p.rows << " pane: " << problems
                       << "\nthe pane shows:\n"
                       << tmux_.capture(false);
  }

  bool onAlternateScreen() { return tmux_.query("#{alternate_on}") == "1"; }

  // Waits for the run to end and for the shell to note its status.
  int finish() {
    if (!waitFor([&] { return exists(dir_.file("status")); }))
      return -1;
    return std::atoi(testsupport::readFile(dir_.file("status")).c_str());
  }

  // The state every end of the run must leave behind.
  void expectTheNormalScreenBack() {
    EXPECT_TRUE(waitFor([&] {
      return tmux_.capture(false).find("after the run") != std::string::npos;
    })) << tmux_.capture(false);
    EXPECT_EQ(tmux_.query("#{alternate_on}"), "0") << "still on the alternate screen";
    EXPECT_EQ(tmux_.query("#{cursor_flag}"), "1") << "the cursor is hidden";
    const std::string shown = tmux_.capture(false);
    EXPECT_EQ(shown.find("before the run"), 0u) << "the earlier contents are gone:\n" << shown;
    EXPECT_EQ(testsupport::readFile(dir_.file("before")), testsupport::readFile(dir_.file("after")))
        << "the terminal settings were changed";
  }

  testsupport::TempDir dir_;
  Tmux tmux_{dir_};
};

TEST_F(TerminalInTmux, ShowsThePictureInCellsRedrawsOnResizeAndEndsOnAKey) {
  // 100 x 40 cells twice as high as wide: 100 x 37 cells for 640 x 480, a row above it free.
  expectPicture({100, 40, 0, 1, 100, 37});
  EXPECT_TRUE(onAlternateScreen());
  EXPECT_EQ(tmux_.query("#{cursor_flag}"), "0") << "the cursor shows over the picture";
  EXPECT_EQ(tmux_.capture(false).find("before the run"), std::string::npos)
      << "the normal screen shows through";

  ASSERT_TRUE(tmux_.resize(60, 20));
  expectPicture({60, 20, 3, 0, 53, 20});  // as high as the pane, centred

  // A key typed before the wait begins is emptied away: type until the run ends.
  EXPECT_TRUE(waitFor([&] {
    tmux_.keys("x");
    return exists(dir_.file("status"));
  }));
  EXPECT_EQ(finish(), 0);
  expectTheNormalScreenBack();
  std::string why;
  const std::vector<std::uint8_t> screen =
      testsupport::readScreenshot(dir_.file("screen.png"), why);
  ASSERT_FALSE(screen.empty()) << why;
  EXPECT_EQ(screen[300 * 640 + lineColumn], 2) << "the screenshot shows the green line";
}

// The pane's rows as text, each filled up with blanks to the pane's width.
std::vector<std::string> paneRows(const Grid& grid, int columns) {
  std::vector<std::string> rows;
  for (const std::vector<Cell>& cells : grid) {
    std::string row;
    for (const Cell& cell : cells)
      row += cell.text.empty() ? " " : cell.text;
    rows.push_back(row + std::string(std::max<int>(0, columns - cells.size()), ' '));
  }
  return rows;
}

// The report in the terminal's own characters, in white: over the picture where each line fits on
// a row of its own (the rows are closer than the report's lines, so the lines stand one under the
// other from the row of the first), or under a picture made smaller for them where the pane is too
// narrow, each line wrapped at the pane's edge.
TEST_F(TerminalInTmux, WritesTheReportAsTextAtItsPlaceOrUnderThePicture) {
  struct Size {
    int columns, rows;
    int firstRow;  // of the report
    bool under;
  };
  for (const Size size :
       {Size{100, 40, 1, false}, Size{60, 20, 0, false}, Size{40, 20, 11, true}}) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    ASSERT_TRUE(tmux_.resize(size.columns, size.rows));
    std::vector<std::string> expected;
    for (const std::string& line : testsupport::builtInReport) {
      if (!size.under) {
        expected.push_back(line);  // followed by the picture
        continue;
      }
      for (std::size_t from = 0; from < line.size(); from += size.columns) {
        const std::string part = line.substr(from, size.columns);
        expected.push_back(part + std::string(size.columns - part.size(), ' '));
      }
    }
    Grid grid;
    std::vector<std::string> rows;
    auto shown = [&] {
      grid = parseCapture(tmux_.capture(true));
      rows = paneRows(grid, size.columns);
      if (static_cast<int>(rows.size()) < size.firstRow + static_cast<int>(expected.size()))
        return false;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        if (rows[size.firstRow + i].compare(0, expected[i].size(), expected[i]) != 0)
          return false;
      }
      return true;
    };
    EXPECT_TRUE(waitFor(shown)) << tmux_.capture(false);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::vector<Cell>& cells = grid[size.firstRow + i];
      for (std::size_t column = 0; column < std::min(expected[i].size(), cells.size()); ++column) {
        const Cell& cell = cells[column];
        if (!cell.text.empty()) {
          EXPECT_EQ(cell.ink, ansiWhite) << "row " << size.firstRow + i << ", column " << column;
        }
      }
    }
    if (size.under) {
      // The picture fills the rows above the text: no text in them, the frame's lower edge in
      // the last of them.
      for (int row = 0; row < size.firstRow; ++row)
        EXPECT_EQ(rows[row].find_first_not_of(' '), std::string::npos) << "text in row " << row;
      const std::vector<Cell>& edge = grid[size.firstRow - 1];
      EXPECT_TRUE(std::any_of(edge.begin(), edge.end(), [](const Cell& cell) {
        return cell.bottom == ansiDarkGrey;
      })) << "no picture right above the text";
    }
  }
  EXPECT_TRUE(waitFor([&] {
    tmux_.keys("x");
    return exists(dir_.file("status"));
  }));
  EXPECT_EQ(finish(), 0);
}

struct Ending {
  const char* name;
  int signal;  // 0: Ctrl-C typed at the pane
  int status;
};

class EndOfTheRun : public TerminalInTmux, public testing::WithParamInterface<Ending> {};

TEST_P(EndOfTheRun, GivesTheNormalScreenAndTheCursorBack) {
  const Ending& ending = GetParam();
  ASSERT_TRUE(waitFor([&] { return exists(dir_.file("pid")) && onAlternateScreen(); }))
      << tmux_.capture(false);
  if (ending.signal == 0) {
    tmux_.keys("C-c");
  } else {
    const pid_t pid = std::atoi(testsupport::readFile(dir_.file("pid")).c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, ending.signal), 0);
  }
  EXPECT_EQ(finish(), ending.status);
  expectTheNormalScreenBack();
}

INSTANTIATE_TEST_SUITE_P(Endings, EndOfTheRun,
                         testing::Values(Ending{"CtrlC", 0, 128 + SIGINT},
                                         Ending{"Sigterm", SIGTERM, 128 + SIGTERM},
                                         Ending{"Sighup", SIGHUP, 128 + SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// -- What the terminal can show --------------------------------------------------------------

struct CellsCase {
  const char* name;
  const char* term;
  const char* lang;
  bool colours;  // colour sequences in the pane
  bool unicode;  // characters beyond ASCII (the half blocks)
};

class CellsFor : public testing::TestWithParam<CellsCase> {};

// The pane's contents with their escape sequences: the SGR parameters other than a reset, and the
// bytes above 0x7F.
struct Shown {
  int colourSequences = 0;
  int highBytes = 0;
  int inked = 0;  // cells of the picture or the text: neither blank nor empty
};

Shown whatIsShown(const std::string& capture) {
  Shown shown;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < capture.size() &&
             ((capture[end] >= '0' && capture[end] <= '9') || capture[end] == ';'))
        ++end;
      const std::string parameters = capture.substr(i + 2, end - i - 2);
      if (end < capture.size() && capture[end] == 'm' && parameters != "" && parameters != "0")
        ++shown.colourSequences;
      i = end;
      continue;
    }
    if (c > 0x7F)
      ++shown.highBytes;
    else if (c > ' ')
      ++shown.inked;
  }
  return shown;
}

// Colours only where the terminal's description has them, the half blocks only where the locale is
// UTF-8: a VT100 gets no colour sequence, a locale without UTF-8 no byte above 0x7F, and the
// picture is there all the same (its lit cells, and the report's text).
TEST_P(CellsFor, ShowOnlyWhatTheTerminalCanShow) {
  const CellsCase& c = GetParam();
  testsupport::TempDir dir;
  Tmux tmux(dir);
  if (!tmux.available())
    GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
  writeRunScript(dir, c.term, c.lang);
  ASSERT_TRUE(tmux.start(100, 40, "sh " + dir.file("run.sh")));
  Shown shown;
  std::string capture;
  // The picture is whole once the report's last line is there (it is drawn with the rest).
  const bool drawn = waitFor([&] {
    capture = tmux.capture(true);
    return capture.find("Beruehrungspunkt") != std::string::npos;
  });
  ASSERT_TRUE(drawn) << tmux.capture(false);
  shown = whatIsShown(capture);
  EXPECT_EQ(shown.colourSequences > 0, c.colours) << capture;
  EXPECT_EQ(shown.highBytes > 0, c.unicode) << capture;
  // The report's text alone has some 230 characters: the picture's marks come on top of them, as
  // characters, half blocks (three bytes each) or cells of colour.
  EXPECT_GT(shown.inked + shown.highBytes / 3 + shown.colourSequences, 400) << "no picture:\n"
                                                                            << tmux.capture(false);
  EXPECT_TRUE(waitFor([&] {
    tmux.keys("x");
    return exists(dir.file("status"));
  }));
}

INSTANTIATE_TEST_SUITE_P(Terminals, CellsFor,
                         testing::Values(CellsCase{"Vt100Ascii", "vt100", "C", false, false},
                                         CellsCase{"Vt100Utf8", "vt100", "C.UTF-8", false, true},
                                         CellsCase{"ColoursAscii", "tmux-256color", "C", true,
                                                   false}),
                         [](const auto& info) { return std::string(info.param.name); });

// -- Without a terminal ---------------------------------------------------------------------------

TEST(TerminalDisplay, AskedForWithoutATerminalOnStandardOutputIsOneLineAndStatus2) {
  testsupport::TempDir dir;
  testsupport::Outcome outcome =
      testsupport::run({testsupport::programPath(),
                        {},
                        testsupport::cleanEnvironment({"SCHNITT_DISPLAY=terminal", "TERM=xterm",
                                                       "SCHNITT_LPT1=" + dir.file("lpt1")})});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_NE(outcome.err.find("terminal"), std::string::npos) << outcome.err;
}

// Where libchafa cannot be loaded, detection at a terminal says so in one line and goes on
// offscreen. The library is made unloadable for the run alone: an empty file mounted over it in a
// mount namespace of the run's own.
TEST(TerminalDisplay, WithoutLibchafaDetectionSaysWhyAndGoesOnOffscreen) {
  const std::string unshare = testsupport::findExecutable("unshare");
  void* library = ::dlopen("libchafa.so.0", RTLD_NOW | RTLD_LOCAL);
  if (unshare.empty() || library == nullptr)
    GTEST_SKIP() << "needs unshare (util-linux) and libchafa to hide";
  if (const std::string why = testsupport::namespacesRefused(CLONE_NEWUSER | CLONE_NEWNS);
      !why.empty())
    GTEST_SKIP() << "no user and mount namespace here: " << why;
  link_map* map = nullptr;
  ASSERT_EQ(::dlinfo(library, RTLD_DI_LINKMAP, &map), 0);
  char* real = ::realpath(map->l_name, nullptr);
  ASSERT_NE(real, nullptr);
  const std::string path = real;
  std::free(real);
  ::dlclose(library);

  testsupport::TempDir dir;
  { std::ofstream empty(dir.file("empty")); }
  testsupport::Pty pty;
  std::string why;
  ASSERT_TRUE(pty.open(why)) << why;
  testsupport::Child run(
      {unshare,
       {"-rm", "sh", "-c", "mount --bind \"$0\" \"$1\" && exec \"$2\"", dir.file("empty"), path,
        testsupport::programPath()},
       testsupport::cleanEnvironment({"TERM=xterm-256color", "SCHNITT_LPT1=" + dir.file("lpt1")}),
       pty.slave,
       pty.slave});
  std::string shown;
  // A key typed before the key wait is emptied away, so keep typing until the run ends.
  const bool ended = waitFor([&] {
    if (!pty.type("x"))
      return false;
    shown += pty.shown(0);
    return run.wait(50);
  });
  ASSERT_TRUE(ended) << shown;
  if (run.status() != 0 && run.err().find("mount") != std::string::npos)
    GTEST_SKIP() << "no mount namespace here: " << run.err();
  EXPECT_EQ(run.status(), 0) << run.err();
  EXPECT_EQ(std::count(run.err().begin(), run.err().end(), '\n'), 1) << run.err();
  EXPECT_NE(run.err().find("libchafa"), std::string::npos) << run.err();
  EXPECT_EQ(shown.find("\x1b[?1049h"), std::string::npos) << "the graphics screen was taken";
}

// -- On a pseudo terminal, in a child of the test ------------------------------------------------
// The graphics screen started in a forked child whose standard input, output and error are a
// pseudo terminal of 80 x 24 cells; the test reads what it writes and answers the terminal's
// attributes question as a VT220 without sixels would.
class OnAPty : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(pty_.open(why)) << why;
    ASSERT_TRUE(pty_.resize(80, 24));
  }

  // Starts the picture of a line across the screen and then does `after` in the child. The child
  // is a process group of its own under the test's session, as a shell's job is.
  void start(const std::function<void()>& after) {
    testsupport::Launch launch = testsupport::forked([&] {
      ::setpgid(0, 0);
      ::setenv("SCHNITT_DISPLAY", "terminal", 1);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);  // the cells in half blocks, whatever the test's locale
      ::unsetenv("SCHNITT_SCREENSHOT");
      runtimeStart();
      displayStart();
      std::int16_t driver = gfxDriverDetect, mode = 0;
      gfxStart(driver, mode, "");
      gfxLine(0, 0, 639, 479);
      keyWaiting();  // the picture is drawn when a wait begins
      after();
      gfxClose();
      ::_exit(0);
    });
    launch.stdinFd = launch.stdoutFd = launch.stderrFd = pty_.slave;
    child_ = std::make_unique<testsupport::Child>(launch);
    ASSERT_TRUE(child_->started());
  }

  // Reads what the child shows until `done` holds for it; false when 20 s passed first.
  bool showUntil(const std::function<bool(const std::string&)>& done) {
    return testsupport::waitUntil(
        [&] {
          shown_ += pty_.shown(20);
          if (!answered_ && shown_.find("\x1b[c") != std::string::npos)
            answered_ = pty_.type("\x1b[?62;1;6c");
          return done(shown_);
        },
        20000);
  }

  // Waits for the child to end, reading what it shows meanwhile; its status, -1 after 20 s.
  int finish() {
    showUntil([&](const std::string&) { return child_->wait(0); });
    shown_ += pty_.shown(100);  // the rest that it wrote
    return child_->ended() ? child_->status() : -1;
  }

  // True when the last switch of the screen shown so far is back to the normal screen, with the
  // cursor shown after it was hidden.
  static bool onTheNormalScreen(const std::string& shown) {
    const std::size_t off = shown.rfind("\x1b[?1049l");
    const std::size_t on = shown.rfind("\x1b[?1049h");
    return off != std::string::npos && on != std::string::npos && off > on &&
           shown.rfind("\x1b[?25h") > shown.rfind("\x1b[?25l");
  }

  static constexpr const char* halfBlock = "\xe2\x96";  // U+2580..: the picture in cells

  testsupport::Pty pty_;
  std::unique_ptr<testsupport::Child> child_;  // killed at the end if it is still there
  std::string shown_;
  bool answered_ = false;
};

// A run-time error while the picture is shown: the normal screen and the cursor come back before
// the report is written, so the report stands on the normal screen.
TEST_F(OnAPty, ARunTimeErrorGivesTheNormalScreenBackBeforeItsReport) {
  start([] { runError(205); });
  ASSERT_EQ(finish(), 205) << shown_;
  EXPECT_NE(shown_.find(halfBlock), std::string::npos) << "no picture in half blocks";
  EXPECT_TRUE(onTheNormalScreen(shown_)) << shown_;
  EXPECT_EQ(shown_.find("\x1b[?1049h"), shown_.rfind("\x1b[?1049h")) << "taken twice";
  const std::size_t report = shown_.find("Runtime error 205 at ");
  ASSERT_NE(report, std::string::npos) << shown_;
  EXPECT_GT(report, shown_.rfind("\x1b[?1049l")) << "the report went to the alternate screen";
}

// An answer to the terminal's attributes question that comes after the display stopped waiting
// for it is no key press: the key typed after it is the one that ends the wait.
TEST_F(OnAPty, ALateAnswerOfTheTerminalIsNoKey) {
  start([] { ::_exit(keyRead()); });
  ASSERT_TRUE(showUntil([](const std::string& s) {
    return s.find(halfBlock) != std::string::npos;
  })) << shown_;
  const std::string late = "\x1b[?62;4;6cx";
  ASSERT_TRUE(pty_.type(late));
  EXPECT_EQ(finish(), 'x');
}

// A sixel terminal's picture stays short of the largest it shows, made smaller with its aspect
// kept: the limit the terminal answers to XTSMGRAPHICS (`geometry`, empty for a terminal that does
// not know the question), else 1000 x 1000. The terminal here has cells of 25 x 62 pixels, which
// would make the picture some 2000 x 1500.
void expectSixelsWithin(testsupport::Pty& pty, std::string& shown, const std::string& geometry,
                        int limitWidth, int limitHeight) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  size.ws_xpixel = 2000;
  size.ws_ypixel = 1500;
  ASSERT_EQ(::ioctl(pty.slave, TIOCSWINSZ, &size), 0);
  bool attributes = false, asked = false;
  std::smatch raster;
  const std::regex sixels("\x1bP[0-9;]*q\"1;1;([0-9]+);([0-9]+)");
  const bool drawn = testsupport::waitUntil(
      [&] {
        shown += pty.shown(20);
        if (!attributes && shown.find("\x1b[c") != std::string::npos)
          attributes = pty.type("\x1b[?62;4;6c");  // a VT220 with sixels
        if (!asked && shown.find("\x1b[?2;1;0S") != std::string::npos)
          asked = pty.type(geometry + "\x1b[?62;4;6c");
        return std::regex_search(shown, raster, sixels) &&
               shown.find("\x1b\\", raster.position(0)) != std::string::npos;
      },
      20000);
  ASSERT_TRUE(drawn) << shown.substr(0, 400);
  EXPECT_TRUE(asked) << "the terminal was not asked for its limit";
  const int width = std::stoi(raster[1]);
  const int height = std::stoi(raster[2]);
  EXPECT_LT(width, limitWidth);
  EXPECT_LT(height, limitHeight);
  EXPECT_GT(width, limitWidth * 3 / 4) << "smaller than it had to be";
  EXPECT_NEAR(static_cast<double>(width) / height, 640.0 / 480.0, 0.15) << "the aspect";
}

TEST_F(OnAPty, ASixelPictureStaysWithinTheLimitTheTerminalAnswers) {
  answered_ = true;  // the answers are the helper's, a sixel terminal's
  start([] { ::_exit(keyRead()); });
  expectSixelsWithin(pty_, shown_, "\x1b[?2;0;600;400S", 600, 400);
  ASSERT_TRUE(pty_.type("x"));
  EXPECT_EQ(finish(), 'x');
}

TEST_F(OnAPty, ASixelPictureStaysWithin1000PixelsWhereTheTerminalDoesNotTell) {
  answered_ = true;
  start([] { ::_exit(keyRead()); });
  expectSixelsWithin(pty_, shown_, "", 1000, 1000);
  ASSERT_TRUE(pty_.type("x"));
  EXPECT_EQ(finish(), 'x');
}

// A picture drawn again after a change writes the cells that changed and nothing else; drawn again
// unchanged, it writes nothing at all.
TEST_F(OnAPty, DrawsOnlyTheCellsThatChangedAndNothingForTheSamePicture) {
  start([] {
    auto mark = [](const char* text) { ::write(STDOUT_FILENO, text, std::strlen(text)); };
    mark("<changed>");
    gfxText(1, 0, "neu");
    gfxDisplay()->present(gfxFramebuffer());
    mark("<same>");
    gfxDisplay()->present(gfxFramebuffer());
    mark("<end>");
  });
  ASSERT_EQ(finish(), 0) << shown_;
  const std::size_t changed = shown_.find("<changed>");
  const std::size_t same = shown_.find("<same>");
  const std::size_t end = shown_.find("<end>");
  ASSERT_TRUE(changed != std::string::npos && same != std::string::npos && end != std::string::npos)
      << shown_;
  EXPECT_NE(shown_.rfind("\x1b[2J", changed), std::string::npos) << "the first picture, whole";
  const std::string change = shown_.substr(changed + 9, same - changed - 9);
  EXPECT_NE(change.find("neu"), std::string::npos) << change;
  EXPECT_EQ(change.find("\x1b[2J"), std::string::npos) << "cleared for a change of three cells";
  EXPECT_LT(change.size(), 64u) << "more than three cells written:\n" << change;
  EXPECT_EQ(shown_.substr(same + 6, end - same - 6), "");
}

// Ctrl-Z while the picture is shown: the shell gets its normal screen back while the run is
// stopped, and the picture is drawn anew when the run goes on.
TEST_F(OnAPty, ASuspendedRunGivesTheNormalScreenBackAndDrawsAgainWhenItGoesOn) {
  start([] { keyRead(); });
  ASSERT_TRUE(showUntil([](const std::string& s) {
    return s.find(halfBlock) != std::string::npos;
  })) << shown_;
  ASSERT_EQ(::kill(child_->pid(), SIGTSTP), 0);
  ASSERT_TRUE(child_->waitStopped(20000)) << "the run did not stop";
  showUntil([](const std::string& s) { return onTheNormalScreen(s); });
  EXPECT_TRUE(onTheNormalScreen(shown_)) << "while stopped: " << shown_;

  const std::size_t stoppedAt = shown_.size();
  ASSERT_EQ(::kill(child_->pid(), SIGCONT), 0);
  EXPECT_TRUE(showUntil([&](const std::string& s) {
    const std::size_t again = s.find("\x1b[?1049h", stoppedAt);
    return again != std::string::npos && s.find(halfBlock, again) != std::string::npos;
  })) << "not drawn again after going on: "
      << shown_.substr(stoppedAt);
  ASSERT_TRUE(pty_.type("x"));
  EXPECT_EQ(finish(), 0) << shown_.substr(stoppedAt);
  EXPECT_TRUE(onTheNormalScreen(shown_));
}

// -- Kitty ----------------------------------------------------------------------------------------

std::string fromBase64(const std::string& text) {
  static const std::string digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    const std::size_t value = digits.find(c);
    if (value == std::string::npos)
      continue;  // the padding
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return bytes;
}

// The number after `key=` in a kitty command's control data; -1 without one.
int kittyValue(const std::string& control, const std::string& key) {
  const std::size_t at = ("," + control).find("," + key + "=");
  return at == std::string::npos ? -1 : std::atoi(control.c_str() + at + key.size() + 1);
}

// A terminal that takes the kitty protocol gets the screen as a PNG file, in pieces, placed over
// as many cells as the picture takes: the decoded file is the screenshot pixel for pixel.
TEST(TerminalInKitty, SendsTheScreenAsAPngThatDecodesToTheScreenshot) {
  testsupport::TempDir dir;
  testsupport::Pty pty;
  std::string why;
  ASSERT_TRUE(pty.open(why)) << why;
  ASSERT_TRUE(pty.resize(100, 40));
  testsupport::Child run(
      {testsupport::programPath(),
       {},
       testsupport::cleanEnvironment({"TERM=xterm-kitty", "SCHNITT_LPT1=" + dir.file("lpt1"),
                                      "SCHNITT_SCREENSHOT=" + dir.file("screen.png")}),
       pty.slave,
       pty.slave,
       pty.slave});
  std::string shown;
  // A key typed before the key wait is emptied away, so keep typing until the run ends.
  ASSERT_TRUE(waitFor([&] {
    shown += pty.shown(0);
    return pty.type("x") && run.wait(50);
  })) << shown;
  shown += pty.shown(100);
  ASSERT_EQ(run.status(), 0) << run.err();

  std::string png;
  std::vector<std::string> controls;
  for (std::size_t at = shown.find("\x1b_G"); at != std::string::npos;
       at = shown.find("\x1b_G", at + 1)) {
    const std::size_t data = shown.find(';', at);
    const std::size_t end = shown.find("\x1b\\", at);
    ASSERT_NE(end, std::string::npos) << "a command without its end";
    if (data == std::string::npos || data > end) {
      controls.push_back(shown.substr(at + 3, end - at - 3));
      continue;
    }
    controls.push_back(shown.substr(at + 3, data - at - 3));
    png += shown.substr(data + 1, end - data - 1);
  }
  ASSERT_FALSE(controls.empty()) << "no kitty picture";
  EXPECT_EQ(kittyValue(controls.front(), "f"), 100) << controls.front() << ": not PNG";
  EXPECT_EQ(kittyValue(controls.front(), "q"), 2) << "the terminal is asked to answer";
  const int columns = kittyValue(controls.front(), "c");
  const int rows = kittyValue(controls.front(), "r");
  EXPECT_TRUE(columns > 0 && columns <= 100 && rows > 0 && rows < 40)
      << controls.front() << ": not within the 100 x 40 cells";
  EXPECT_LT(shown.size(), 32u * 1024) << "the picture is not sent compressed";
  { std::ofstream(dir.file("kitty.png"), std::ios::binary) << fromBase64(png); }
  const std::vector<std::uint8_t> sent = testsupport::readScreenshot(dir.file("kitty.png"), why);
  ASSERT_FALSE(sent.empty()) << why;
  const std::vector<std::uint8_t> screen = testsupport::readScreenshot(dir.file("screen.png"), why);
  ASSERT_FALSE(screen.empty()) << why;
  EXPECT_TRUE(sent == screen) << "the picture sent is not the screen";
}

// -- xterm with sixels ----------------------------------------------------------------------------

// Near enough to a palette colour: the sixel palette and its percentages round a little.
bool near(std::uint32_t pixel, std::uint32_t colour) {
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>((pixel >> shift) & 0xFF);
    const int b = static_cast<int>((colour >> shift) & 0xFF);
    if (std::abs(a - b) > 16)
      return false;
  }
  return true;
}

// The font xterm's cells are drawn in: its bitmap font, whose cells keep the picture within the
// terminal's graphics limit, and a TrueType font, whose larger cells would take a picture past the
// 1000 x 1000 pixels xterm shows at most: the picture is made smaller to fit.
struct XtermFont {
  const char* name;
  std::vector<std::string> args;
  const char* geometry;  // in cells: the TrueType font's make the window wider than 1000 pixels
};

class TerminalInXterm : public testing::TestWithParam<XtermFont> {};

TEST_P(TerminalInXterm, DrawsThePictureInSixels) {
  const std::string xterm = testsupport::findExecutable("xterm");
  if (xterm.empty())
    GTEST_SKIP() << "xterm is not installed (apt-get install xterm)";
  testsupport::VirtualDisplay xvfb;
  testsupport::XClient x;
  std::string why;
  if (!xvfb.start(why, 1600, 1200) || !x.connect(xvfb.name(), why))
    GTEST_SKIP() << why;
  testsupport::TempDir dir;
  writeRunScript(dir, "xterm");
  // A VT340 with sixels, black behind the picture, in the top-left corner of the screen.
  std::vector<std::string> args = {
      "-ti", "vt340", "-bg",       "black",
      "-fg", "grey",  "-geometry", std::string(GetParam().geometry) + "+0+0"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  args.insert(args.end(), {"-e", "sh", dir.file("run.sh")});
  testsupport::Child terminal(
      {xterm, args, testsupport::cleanEnvironment({"DISPLAY=" + xvfb.name()})});

  // The picture is there once the green line is and the frame around it is whole: xterm shows a
  // sixel picture band by band from the top, so a frame seen too early is cut short at the bottom.
  const std::uint32_t green = 0x00AA00, darkGrey = 0x555555, white = 0xFFFFFF;
  testsupport::WindowImage screen;
  int frameLeft = -1, frameRight = -1, frameTop = -1, frameBottom = -1, greenX = -1;
  const bool shown = waitFor([&] {
    screen = x.image(x.root());
    if (screen.rgb.empty())
      return false;
    frameLeft = frameRight = frameTop = frameBottom = greenX = -1;
    for (int y = 0; y < screen.height; ++y) {
      for (int x = 0; x < screen.width; ++x) {
        const std::uint32_t p = screen.rgb[static_cast<std::size_t>(y) * screen.width + x];
        if (near(p, darkGrey)) {
          frameLeft = frameLeft < 0 ? x : std::min(frameLeft, x);
          frameRight = std::max(frameRight, x);
          frameTop = frameTop < 0 ? y : frameTop;
          frameBottom = y;
        }
        if (near(p, green) && greenX < 0)
          greenX = x;
      }
    }
    const double across = (frameRight - frameLeft) / 639.0;
    const double down = (frameBottom - frameTop) / 465.0;
    return greenX >= 0 && frameRight - frameLeft > 320 && std::abs(across - down) <= 0.05;
  });
  ASSERT_TRUE(shown) << "no whole picture with a green line and a frame in the xterm window";

  // The frame spans screen x 0..639 and y 8..473: every other place follows from it.
  const double sx = (frameRight - frameLeft) / 639.0;
  const double sy = (frameBottom - frameTop) / 465.0;
  EXPECT_NEAR(sx, sy, 0.05) << "the aspect is kept";
  auto at = [&](int x, int y) {
    const int px = frameLeft + static_cast<int>(std::lround(x * sx));
    const int py = frameTop + static_cast<int>(std::lround((y - 8) * sy));
    return screen.rgb[static_cast<std::size_t>(py) * screen.width + px];
  };
  // Each check looks in a small neighbourhood, two pixels of the screen each way, at every pixel
  // of the window there: the scaling may move a one-pixel line by one, and a picture larger than
  // the screen has rows and columns that no pixel of the screen maps onto.
  auto foundNear = [&](int x, int y, std::uint32_t colour) {
    const int cx = frameLeft + static_cast<int>(std::lround(x * sx));
    const int cy = frameTop + static_cast<int>(std::lround((y - 8) * sy));
    const int rx = static_cast<int>(std::ceil(2 * std::max(sx, 1.0)));
    const int ry = static_cast<int>(std::ceil(2 * std::max(sy, 1.0)));
    for (int py = std::max(frameTop, cy - ry); py <= std::min(frameBottom, cy + ry); ++py) {
      for (int px = std::max(frameLeft, cx - rx); px <= std::min(frameRight, cx + rx); ++px) {
        if (near(screen.rgb[static_cast<std::size_t>(py) * screen.width + px], colour))
          return true;
      }
    }
    return false;
  };
  for (int y : {100, 200, 300, 400, 460})
    EXPECT_TRUE(foundNear(lineColumn, y, green)) << "the green line at screen y " << y;
  for (auto [x, y] : lonelyCircleVertices())
    EXPECT_TRUE(foundNear(x, y, white)) << "the white circle at screen (" << x << ", " << y << ")";
  EXPECT_TRUE(near(at(300, 280), 0x000000)) << "inside the circle";
  EXPECT_TRUE(foundNear(236, 400, darkGrey)) << "the vertical axis";
  EXPECT_TRUE(foundNear(629, 469, darkGrey)) << "the end marker";

  EXPECT_LE(frameRight - frameLeft, 1000);
  EXPECT_LE(frameBottom - frameTop, 1000);

  // Closing the terminal hangs the run up; it ends as a hung-up run does.
  ::kill(terminal.pid(), SIGTERM);
  EXPECT_TRUE(terminal.wait(20000));
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, TerminalInXterm,
    testing::Values(XtermFont{"Bitmap", {}, "110x42"},
                    XtermFont{"TrueType", {"-fa", "Monospace", "-fs", "10"}, "150x60"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
