// Lines, text and the drawing state, checked pixel by pixel on the real framebuffer; and the text
// the graphics layer keeps beside the pixels, for a display that writes it in characters of its
// own: only what reaches the screen, in its colour, replaced where later text covers it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/display/display.h"
#include "platform/screen/font.h"
#include "platform/screen/graphics.h"
#include "platform/screen/screenshot.h"
#include "tests/platform/screen/offscreen_screen.h"

namespace {

constexpr int W = Framebuffer::width;
constexpr int H = Framebuffer::height;

using Screen = OffscreenScreen;

std::pair<int, int> position() {
  std::int16_t x, y;
  gfxPosition(x, y);
  return {x, y};
}

bool onScreen(std::int64_t x, std::int64_t y) {
  return x >= 0 && x < W && y >= 0 && y < H;
}

// The pixels of a line as the nearest pixel to the exact line in every column (or, for a line
// that is taller than wide, every row) of the whole segment, a half going to the larger
// coordinate; only those on the screen are kept.
void referenceLine(Framebuffer& frame, int x1, int y1, int x2, int y2, std::uint8_t colour) {
  std::int64_t dx = x2 - x1, dy = y2 - y1;
  bool alongX = std::llabs(dx) >= std::llabs(dy);
  std::int64_t m1 = alongX ? x1 : y1, n1 = alongX ? y1 : x1;
  std::int64_t dm = alongX ? dx : dy, dn = alongX ? dy : dx;
  for (std::int64_t m = std::min<std::int64_t>(m1, m1 + dm);
       m <= std::max<std::int64_t>(m1, m1 + dm); ++m) {
    std::int64_t n = n1;
    if (dm != 0) {
      // Distance of n from the exact point, times 2 |dm|: an integer, so halves are exact.
      auto distance = [&](std::int64_t k) {
        return std::llabs(2 * ((k - n1) * dm - (m - m1) * dn));
      };
      auto guess = static_cast<std::int64_t>(n1 + static_cast<long double>((m - m1) * dn) / dm);
      n = guess - 2;
      for (std::int64_t k = guess - 2; k <= guess + 2; ++k)
        if (distance(k) <= distance(n))
          n = k;
    }
    std::int64_t x = alongX ? m : n, y = alongX ? n : m;
    if (onScreen(x, y))
      frame.set(static_cast<int>(x), static_cast<int>(y), colour);
  }
}

// The text as the font's pictures say, each character 8 pixels right of the one before.
void referenceText(Framebuffer& frame, int x, int y, std::string_view text, std::uint8_t colour) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Glyph& glyph = fontGlyph(static_cast<unsigned char>(text[i]));
    for (int row = 0; row < 8; ++row)
      for (int column = 0; column < 8; ++column) {
        std::int64_t px = x + 8 * static_cast<std::int64_t>(i) + column, py = y + row;
        if ((glyph[row] >> (7 - column)) & 1 && onScreen(px, py))
          frame.set(static_cast<int>(px), static_cast<int>(py), colour);
      }
  }
}

// The name with every character but letters and digits as '_': a file name, a test's name.
std::string identifier(std::string name) {
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
  return name;
}

// Compares the screen with the expected picture; on a difference both are written as PNG into
// the build folder, with the first few differing pixels.
testing::AssertionResult screenEquals(const Framebuffer& expected, const std::string& name) {
  const Framebuffer& actual = gfxFramebuffer();
  if (actual == expected)
    return testing::AssertionSuccess();
  std::string dir = std::string(SCHNITT_BINARY_DIR) + "/screen-failures";
  ::mkdir(dir.c_str(), 0777);
  const std::string stem = identifier(name);
  std::string expectedPath = dir + "/" + stem + "-expected.png";
  std::string actualPath = dir + "/" + stem + "-actual.png";
  std::string error;
  writeScreenshot(expected, expectedPath, error);
  writeScreenshot(actual, actualPath, error);
  testing::AssertionResult result = testing::AssertionFailure();
  int shown = 0, count = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (actual.at(x, y) != expected.at(x, y)) {
        ++count;
        if (shown++ < 8)
          result << "(" << x << ", " << y << ") is " << int(actual.at(x, y)) << ", expected "
                 << int(expected.at(x, y)) << "\n";
      }
  result << count << " pixels differ in " << name << ". Look at both pictures side by side:\n  "
         << expectedPath << "\n  " << actualPath << "\n(any image viewer, e.g. xdg-open or feh)";
  return result;
}

// -- Lines --

struct LineCase {
  const char* name;
  int x1, y1, x2, y2;
};

const LineCase lineCases[] = {
    {"dot", 100, 100, 100, 100},
    {"dot in the last corner", 639, 479, 639, 479},
    {"horizontal", 5, 7, 600, 7},
    {"horizontal from an even column to an odd one", 4, 9, 601, 9},
    {"two pixels of one byte", 10, 3, 11, 3},
    {"two pixels of two bytes", 11, 3, 12, 3},
    {"vertical", 320, 0, 320, 479},
    {"vertical in an odd column", 321, 5, 321, 7},
    {"diagonal down", 0, 0, 479, 479},
    {"diagonal up", 0, 479, 479, 0},
    {"shallow falling", 10, 10, 200, 77},
    {"shallow rising", 10, 77, 200, 10},
    {"steep falling", 10, 10, 77, 200},
    {"steep rising", 77, 10, 10, 200},
    {"halves shallow", 0, 0, 2, 1},
    {"halves steep", 0, 0, 1, 2},
    {"halves every other column", 3, 3, 13, 8},
    {"halves rising", 50, 55, 40, 50},
    {"one pixel short of a diagonal", 0, 0, 300, 299},
    {"across the screen, both ends off", -50, -20, 700, 500},
    {"off the left edge", -100, 240, 100, 240},
    {"off the top and bottom", 320, -10, 330, 600},
    {"steep, off the right edge", 630, 0, 660, 479},
    {"wholly left", -10, -10, -1, -50},
    {"wholly right", 700, 0, 800, 479},
    {"wholly below", -20, 500, 700, 600},
    {"missing the top-left corner", -100, 50, 50, -100},
    {"extreme diagonal", -32768, -32768, 32767, 32767},
    {"extreme anti-diagonal", -32768, 32767, 32767, -32768},
    {"extreme shallow", -32768, 100, 32767, 101},
    {"extreme steep", 100, -32768, 101, 32767},
    {"extreme horizontal", -32768, 0, 32767, 0},
    {"extreme vertical", 0, -32768, 0, 32767},
    {"extreme dot", 32767, 32767, 32767, 32767},
    {"extreme into the screen", -32768, -32000, 320, 240},
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name << " (" << c.x1 << ", " << c.y1 << ")-(" << c.x2 << ", " << c.y2 << ")";
}

class LineTest : public Screen, public testing::WithParamInterface<LineCase> {};

TEST_P(LineTest, DrawsTheNearestPixelsOfTheWholeSegmentFromEitherEnd) {
  const LineCase& c = GetParam();
  Framebuffer expected{};
  referenceLine(expected, c.x1, c.y1, c.x2, c.y2, 15);

  gfxClear();
  gfxSetColour(15);
  gfxLine(c.x1, c.y1, c.x2, c.y2);
  EXPECT_TRUE(screenEquals(expected, std::string(c.name) + " forwards"));

  gfxClear();
  gfxLine(c.x2, c.y2, c.x1, c.y1);
  EXPECT_TRUE(screenEquals(expected, std::string(c.name) + " backwards"));

  if (onScreen(c.x1, c.y1)) {
    EXPECT_EQ(gfxFramebuffer().at(c.x1, c.y1), 15) << "first end";
  }
  if (onScreen(c.x2, c.y2)) {
    EXPECT_EQ(gfxFramebuffer().at(c.x2, c.y2), 15) << "last end";
  }

  // Over a background of another colour the line changes its own pixels only: a pixel beside it
  // that shares a byte with one of them keeps its colour.
  gfxSetColour(1);
  for (int y = 0; y < H; ++y)
    gfxLine(0, y, W - 1, y);
  gfxSetColour(15);
  gfxLine(c.x1, c.y1, c.x2, c.y2);
  Framebuffer over{};
  over.fill(1);
  referenceLine(over, c.x1, c.y1, c.x2, c.y2, 15);
  EXPECT_TRUE(screenEquals(over, std::string(c.name) + " over a background"));
}

INSTANTIATE_TEST_SUITE_P(Lines, LineTest, testing::ValuesIn(lineCases),
                         [](const auto& info) { return identifier(info.param.name); });

TEST_F(Screen, LinesReplaceThePixelsTheyCover) {
  gfxSetColour(3);
  gfxLine(10, 10, 20, 10);
  gfxSetColour(4);
  gfxLine(15, 10, 25, 10);
  EXPECT_EQ(gfxFramebuffer().at(12, 10), 3);
  EXPECT_EQ(gfxFramebuffer().at(15, 10), 4);  // 4, not 3 | 4
  EXPECT_EQ(gfxFramebuffer().at(25, 10), 4);
}

TEST_F(Screen, LineToMovesThePositionAndLineKeepsIt) {
  gfxMoveTo(10, 20);
  gfxLine(100, 100, 200, 150);
  EXPECT_EQ(position(), std::make_pair(10, 20));

  gfxLineTo(-40, 300);  // a chain goes on from where the last line ended, off screen too
  EXPECT_EQ(position(), std::make_pair(-40, 300));
  gfxLineTo(50, 300);

  Framebuffer expected{};
  referenceLine(expected, 100, 100, 200, 150, 15);
  referenceLine(expected, 10, 20, -40, 300, 15);
  referenceLine(expected, -40, 300, 50, 300, 15);
  EXPECT_TRUE(screenEquals(expected, "line-to chain"));

  gfxClear();
  EXPECT_EQ(position(), std::make_pair(0, 0));
}

// -- Text --

struct TextCase {
  const char* name;
  int x, y;
  const char* text;
};

// 4200 characters from the leftmost coordinate: only the 4097th to the 4176th reach the screen.
const std::string longText = std::string(4096, 'E') + std::string(80, 'k') + std::string(24, 'E');

const TextCase textCases[] = {
    {"report characters", 1, 10, "Schnitt (x/y): -4.0000; 12"},
    {"every printable character", 0, 200,
     " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvw"},
    {"boxes for other codes", 30, 30, "\x01\x7f\x80\xff"},
    {"clipped top left", -3, -4, "AB"},
    {"clipped bottom right", 636, 476, "AB"},
    {"first character wholly off the left", -8, 100, "WM"},
    {"second character wholly off the right", 632, 100, "WM"},
    {"odd column up to the last byte of the frame", 631, 472, "MW"},
    {"last row only", 0, 479, "HHH"},
    {"from far left into the screen", -32768, 60, longText.c_str()},
    {"wholly above", 10, -8, "Hidden"},
    {"wholly right, past the 16-bit range", 32767, 10, "Hidden"},
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name << " at (" << c.x << ", " << c.y << ")";
}

class TextTest : public Screen, public testing::WithParamInterface<TextCase> {};

TEST_P(TextTest, DrawsTheGlyphsFromTheTopLeftCornerAndLeavesTheBackground) {
  const TextCase& c = GetParam();
  // A background of colour 1 over the whole area, so that untouched pixels show.
  gfxSetColour(1);
  for (int y = 0; y < H; ++y)
    gfxLine(0, y, W - 1, y);
  Framebuffer expected{};
  expected.fill(1);
  referenceText(expected, c.x, c.y, c.text, 14);

  gfxSetColour(14);
  gfxText(c.x, c.y, c.text);
  EXPECT_TRUE(screenEquals(expected, std::string("text ") + c.name));
}

INSTANTIATE_TEST_SUITE_P(Text, TextTest, testing::ValuesIn(textCases),
                         [](const auto& info) { return identifier(info.param.name); });

TEST(Font, EveryPrintableCharacterHasItsOwnVisibleGlyphAndTheRestABox) {
  const Glyph& box = fontGlyph(0);
  auto inked = [](const Glyph& g) {
    return std::any_of(g.begin(), g.end(), [](auto r) { return r; });
  };
  EXPECT_FALSE(inked(fontGlyph(' ')));
  EXPECT_TRUE(inked(box));
  for (int code : {1, 9, 13, 31, 127, 128, 200, 255})
    EXPECT_EQ(fontGlyph(static_cast<unsigned char>(code)), box) << code;
  for (int a = 32; a <= 126; ++a) {
    if (a != ' ') {
      EXPECT_TRUE(inked(fontGlyph(a))) << char(a);
    }
    EXPECT_NE(fontGlyph(a), box) << char(a);
    for (int b = a + 1; b <= 126; ++b)
      EXPECT_NE(fontGlyph(a), fontGlyph(b)) << char(a) << char(b);
  }
}

// -- State --

TEST_F(Screen, StartClearsTheScreenInTheLargestColourAtTheOrigin) {
  gfxSetColour(4);
  gfxLine(0, 0, 639, 479);
  gfxMoveTo(300, 300);
  gfxClose();
  EXPECT_FALSE(gfxActive());
  EXPECT_EQ(gfxDisplay(), nullptr);

  std::int16_t driver = 5, mode = 9;
  gfxDetect(driver, mode);
  EXPECT_EQ(driver, gfxDriverFramebuffer);
  EXPECT_EQ(mode, gfxMode640x480x16);
  gfxStart(driver, mode, "unused");
  ASSERT_TRUE(gfxActive());
  ASSERT_NE(gfxDisplay(), nullptr);
  EXPECT_STREQ(gfxDisplay()->name(), "offscreen");
  EXPECT_TRUE(screenEquals(Framebuffer{}, "cleared at start"));
  EXPECT_EQ(position(), std::make_pair(0, 0));
  gfxLineTo(0, 0);
  EXPECT_EQ(gfxFramebuffer().at(0, 0), 15);
  EXPECT_EQ(gfxMaxColour(), 15);
}

TEST_F(Screen, StartWithAnUnknownDriverOrModeLeavesTextMode) {
  gfxClose();
  for (auto [d, m] : {std::pair<int, int>{7, gfxMode640x480x16}, {gfxDriverFramebuffer, 3}}) {
    std::int16_t driver = static_cast<std::int16_t>(d), mode = static_cast<std::int16_t>(m);
    gfxStart(driver, mode, "");
    EXPECT_FALSE(gfxActive()) << d << " " << m;
  }
}

TEST(ScreenFacts, AnswerWithoutAStartedScreen) {
  ASSERT_FALSE(gfxActive());
  EXPECT_EQ(gfxMaxX(), 639);
  EXPECT_EQ(gfxMaxY(), 479);
  std::uint16_t xAsp = 0, yAsp = 1;
  gfxAspectRatio(xAsp, yAsp);
  EXPECT_NE(xAsp, 0);
  EXPECT_EQ(xAsp, yAsp);
  gfxClose();  // nothing happens when not started
  EXPECT_FALSE(gfxActive());
}

TEST_F(Screen, ColoursKeepTheirLowFourBits) {
  const std::pair<int, int> cases[] = {{0, 0},   {7, 7},   {15, 15},    {16, 0},    {17, 1},
                                       {-1, 15}, {-16, 0}, {32767, 15}, {-32768, 0}};
  for (auto [colour, drawn] : cases) {
    gfxSetColour(9);
    gfxLine(5, 5, 5, 5);
    gfxSetColour(static_cast<std::int16_t>(colour));
    gfxLine(5, 5, 5, 5);
    EXPECT_EQ(gfxFramebuffer().at(5, 5), drawn) << colour;
  }
}

// -- The text beside the pixels -------------------------------------------------------------------

using TextRuns = OffscreenScreen;

struct ClipCase {
  const char* name;
  int x, y;
  const char* text;
  std::vector<TextRun> kept;
};

// Characters are 8 x 8 pixels; a character that shows even one column or row is kept.
const ClipCase clipCases[] = {
    {"Inside", 1, 0, "Schnitt", {{1, 0, 14, "Schnitt"}}},
    {"PartlyLeftOfTheScreen", -12, 10, "abcd", {{-4, 10, 14, "bcd"}}},
    {"WhollyLeftOfTheScreen", -32, 10, "abcd", {}},
    {"RunningPastTheRightEdge", 620, 10, "abcdef", {{620, 10, 14, "abc"}}},
    {"RightOfTheScreen", 640, 10, "abc", {}},
    {"TopRowCut", 0, -7, "ab", {{0, -7, 14, "ab"}}},
    {"AboveTheScreen", 0, -8, "ab", {}},
    {"BelowTheScreen", 0, 480, "ab", {}},
    {"Empty", 0, 0, "", {}},
};

class TextRunClip : public TextRuns, public testing::WithParamInterface<ClipCase> {};

TEST_P(TextRunClip, KeepsTheCharactersThatReachTheScreen) {
  const ClipCase& c = GetParam();
  gfxSetColour(14);
  gfxText(static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y), c.text);
  EXPECT_EQ(gfxTextRuns(), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextRunClip, testing::ValuesIn(clipCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextRuns, LaterTextReplacesWhatItCoversAndLinesLeaveIt) {
  gfxSetColour(15);
  gfxText(1, 0, "Zeile eins");
  gfxText(1, 10, "Zeile zwei");
  gfxText(100, 10, "daneben");
  gfxLine(0, 0, 639, 479);  // through the first line's characters
  gfxSetColour(2);
  gfxText(41, 7, "neu");  // over both lines' seventh character and on: both give way
  const std::vector<TextRun> expected = {{100, 10, 15, "daneben"}, {41, 7, 2, "neu"}};
  EXPECT_EQ(gfxTextRuns(), expected);
}

TEST_F(TextRuns, ClearAndStartForgetTheText) {
  gfxText(1, 0, "eins");
  gfxClear();
  EXPECT_TRUE(gfxTextRuns().empty());
  gfxText(1, 0, "zwei");
  std::int16_t driver = gfxDriverDetect, mode = 0;
  gfxStart(driver, mode, "");
  EXPECT_TRUE(gfxTextRuns().empty());
}

}  // namespace
