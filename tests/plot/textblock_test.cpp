// The text block on the screen and as plotter labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plot/screen_and_channel.h"
#include "tests/support/plot_stream.h"
#include "tests/support/report.h"

namespace {

using plottest::pixelsOf;

// Draws text blocks with writeTextBlock and checks both places they go: the bytes a PlotterCapture
// holds are compared with labels() for the same texts, and white pixels are looked for in the
// framebuffer. A test sets the plotState fields it needs and has its capture in place before
// writing. block() turns plain strings into the ReportLines the call takes, and band() tells which
// screen lines received text.
class TextBlock : public plottest::PlotTest {
 protected:
  void SetUp() override {
    PlotTest::SetUp();
    plottest::startOffscreen();
  }

  // The white pixels in the band of screen rows where line i (from 1) stands.
  static plottest::PixelSpan band(int i) {
    plottest::PixelSpan span;
    const Framebuffer& fb = gfxFramebuffer();
    for (int y = 10 * (i - 1); y < 10 * i; ++y) {
      for (int x = 0; x < Framebuffer::width; ++x) {
        if (fb.at(x, y) != 15)
          continue;
        // The first white pixel sets left outright, so the minimum below never depends on its
        // starting value.
        if (span.count == 0)
          span.left = x;
        span.left = std::min(span.left, x);
        ++span.count;
      }
    }
    return span;
  }
};

// Takes at most ten texts, as ReportLines has no place for more.
ReportLines block(const std::vector<std::string>& texts) {
  ReportLines lines;
  for (std::size_t i = 0; i < texts.size(); ++i)
    lines[i] = std::string_view(texts[i]);
  return lines;
}

const std::vector<std::string>& report = testsupport::builtInReport;

using testsupport::labels;

TEST_F(TextBlock, SixLinesInBothOrientations) {
  struct Paper {
    std::int16_t height;
    int firstY;  // 7770, 7630, ..., 7070; 10720, ..., 10020
  };
  // The first label stands 140 below the paper height: 7910 - 140 = 7770.
  for (const Paper p : {Paper{7910, 7770}, Paper{10860, 10720}}) {
    // Without this the second pass would also count the first pass's pixels.
    gfxClear();
    plottest::PlotterCapture capture;
    plotState.plotOutputOn = true;
    plotState.paperHeight = p.height;
    writeTextBlock(block(report), 6);
    EXPECT_EQ(capture.bytes(), labels(report, p.firstY));
    for (int i = 1; i <= 6; ++i) {
      EXPECT_GT(band(i).count, 0) << "line " << i;
      EXPECT_GE(band(i).left, 1) << "line " << i;
    }
    EXPECT_EQ(band(7).count, 0);
  }
}

TEST_F(TextBlock, EmptyLinesAndTextsGoOutAsTheyAre) {
  plottest::PlotterCapture capture;
  plotState.plotOutputOn = true;
  plotState.paperHeight = 7910;
  const std::string full(80, 'W');
  const std::vector<std::string> texts = {"A", "", "  blanks at both ends  ", full};
  writeTextBlock(block(texts), 4);
  EXPECT_EQ(capture.bytes(), labels(texts, 7770));
  EXPECT_GT(band(1).count, 0);
  EXPECT_EQ(band(2).count, 0);
  EXPECT_GT(band(3).count, 0);
}

// The block has ten lines: a larger count shows those ten and reads nothing beyond them.
TEST_F(TextBlock, CountsOutsideOneToTenShowWhatTheBlockHas) {
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; ++i)
    ten.push_back("line " + std::to_string(i));
  struct Row {
    std::int16_t count;
    int shown;
  };
  for (const Row r : {Row{0, 0}, Row{-3, 0}, Row{1, 1}, Row{10, 10}, Row{12, 10}, Row{32767, 10}}) {
    gfxClear();
    // Starting from a colour other than white makes the line drawn at the end prove that the call
    // changed it, even for a count of 0.
    gfxSetColour(3);
    plottest::PlotterCapture capture;
    plotState.plotOutputOn = true;
    plotState.paperHeight = 7910;
    writeTextBlock(block(ten), r.count);
    EXPECT_EQ(capture.bytes(), labels({ten.begin(), ten.begin() + r.shown}, 7770))
        << "count " << r.count;
    for (int i = 1; i <= 11; ++i)
      EXPECT_EQ(band(i).count > 0, i <= r.shown) << "line " << i;
    gfxLine(600, 400, 610, 400);  // the device colour is left at white
    EXPECT_EQ(gfxFramebuffer().at(600, 400), 15);
  }
}

TEST_F(TextBlock, WritesNothingWithPlotOutputOff) {
  plottest::PlotterCapture capture;
  // plotOutputOn is not set here, so the test relies on the fixture leaving it off.
  plotState.paperHeight = 7910;
  writeTextBlock(block(report), 6);
  EXPECT_EQ(capture.bytes(), "");
  EXPECT_GT(pixelsOf(15).count, 0);
}

}  // namespace
