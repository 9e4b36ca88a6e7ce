// The text the graphics layer keeps beside the pixels, for a display that writes it in characters
// of its own: only what reaches the screen, in its colour, replaced where later text covers it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/screen/graphics.h"
#include "tests/platform/screen/offscreen_screen.h"

namespace {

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
