// The built program run offscreen as `schnitt </dev/null` with a screenshot: the picture a user
// would see at the key wait, checked pixel for pixel where the drawing is fixed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/numbers/real.h"
#include "platform/numbers/real48.h"
#include "tests/support/child.h"
#include "tests/support/png.h"
#include "tests/support/report.h"
#include "tests/support/tempdir.h"

namespace {

// Runs the built program once per test in a fresh temporary directory, loads the screenshot it
// saved into a row-major array of colour indices, and compares single pixels with positions
// computed by the scene helpers or written out as numbers. Each test looks at one part of the
// drawing. Since later strokes overwrite earlier ones, the tests skip pixels that another part may
// cover, or expect the covering colour there. A fatal failure while preparing the run keeps the
// test body from executing, so the bodies can rely on a loaded picture.
constexpr int width = 640;
constexpr int height = 480;

using testsupport::scene::lineColumn;
using testsupport::scene::scale;
using testsupport::scene::screenX;
using testsupport::scene::screenY;

const std::vector<std::string>& report = testsupport::builtInReport;

// Colour indices as they stand in the loaded picture; 0 is the black background.
enum Colour { green = 2, lightGrey = 7, darkGrey = 8, white = 15 };

class OffscreenRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    outcome_ = testsupport::run(
        {testsupport::programPath(),
         {},
         testsupport::cleanEnvironment({"SCHNITT_DISPLAY=offscreen",
                                        "SCHNITT_SCREENSHOT=" + dir_.file("screen.png"),
                                        "SCHNITT_LPT1=" + dir_.file("lpt1")})});
    ASSERT_EQ(outcome_.status, 0) << "stdout: " << outcome_.out << "\nstderr: " << outcome_.err;
    std::string why;
    pixels_ = testsupport::readScreenshot(dir_.file("screen.png"), why);
    ASSERT_FALSE(pixels_.empty()) << why;
  }

  void TearDown() override {
    // This also runs after a fatal failure in SetUp, when there may be no picture to keep.
    if (!HasFailure() || pixels_.empty())
      return;
    // Keep the picture for a look: it is removed with the temporary directory otherwise.
    const std::string kept = std::string(SCHNITT_BINARY_DIR) + "/e2e-offscreen-actual.png";
    std::error_code ignored;
    std::filesystem::copy_file(dir_.file("screen.png"), kept,
                               std::filesystem::copy_options::overwrite_existing, ignored);
    std::cout << "The screen of this run is in " << kept << "; open it in any image viewer.\n";
  }

  // Rows are stored one after another, so (189, 300) is element 300 * 640 + 189 = 192189. Nothing
  // checks the range; callers must stay within 640 by 480.
  int at(int x, int y) const { return pixels_[y * width + x]; }

  // Collects the pixels that are not in the colour, so that one failure shows them all.
  void expectColour(const std::vector<std::pair<int, int>>& points, int colour,
                    const std::string& what) {
    std::ostringstream wrong;
    int count = 0;
    for (auto [x, y] : points) {
      // The counter moves only for a wrong pixel, because && stops at a matching one: all are
      // counted, the first ten listed.
      if (at(x, y) != colour && count++ < 10)
        wrong << " (" << x << ", " << y << ")=" << at(x, y);
    }
    EXPECT_EQ(count, 0) << what << ": " << count << " pixels not in colour " << colour << ":"
                        << wrong.str();
  }

  // Pixels the later drawing may cover: within 3 pixels of the circle, the green line's column,
  // and the rows of the report.
  static bool coveredLater(int x, int y) {
    // The circle has centre (6, 0) and radius 10 in world units; the world origin is at pixel
    // (236, 237).
    const double cx = static_cast<double>(scale) * 6 + 236;
    const double r = static_cast<double>(scale) * 10;
    if (std::fabs(std::hypot(x - cx, y - 237.0) - r) < 3)
      return true;
    if (x == screenX(-3.99999999L))
      return true;
    // Six text lines, ten rows apart, with glyphs eight rows high: rows 0 to 7 are covered, 8 and
    // 9 are free, and so on down to row 57.
    return y < 60 && y % 10 < 8;
  }

  testsupport::TempDir dir_{"schnitt-e2e"};
  testsupport::Outcome outcome_;
  std::vector<std::uint8_t> pixels_;
};

TEST_F(OffscreenRun, IsSilentAndLeavesThePlotChannelEmpty) {
  EXPECT_EQ(outcome_.out, "");
  EXPECT_EQ(outcome_.err, "");
  struct stat st {};
  ASSERT_EQ(stat(dir_.file("lpt1").c_str(), &st), 0) << "the plot channel was opened";
  EXPECT_EQ(st.st_size, 0) << "with the plotter copy off nothing is written to it";
}

TEST_F(OffscreenRun, FrameRunsRoundTheWorldWindowInDarkGrey) {
  std::vector<std::pair<int, int>> frame;
  for (int x = 0; x < width; ++x) {
    if (x == lineColumn)
      continue;  // the line is drawn over the frame
    // The report cannot cover these pixels: row 8 falls in the gap below its first line, and
    // columns 0 and 639 lie outside its character cells, which span 1 to 632.
    frame.push_back({x, 473});
    frame.push_back({x, 8});
  }
  for (int y = 8; y <= 473; ++y) {
    frame.push_back({0, y});
    frame.push_back({639, y});
  }
  expectColour(frame, darkGrey, "frame");
  EXPECT_EQ(at(lineColumn, 8), green);
  EXPECT_EQ(at(lineColumn, 473), green);
}

TEST_F(OffscreenRun, AxesCrossAtTheOriginWithTheirLightGreyTicks) {
  // Tick lengths pass through Real48 at each step, so that its rounding is part of the expected
  // value before it becomes a pixel.
  const Real tick = Real48(0.3L).toReal();
  const Real minor = Real48(tick * Real48(Real{1} / 3).toReal()).toReal();
  std::set<int> majors = {0, 10, 20, 30, -10};
  std::vector<std::pair<int, int>> tickPixels;
  for (int v = -18; v <= 34; v += 2) {
    const bool major = majors.count(v) > 0;
    const Real half = major ? tick : minor;
    // Screen rows grow downwards, so the positive end of a tick has the smaller row.
    for (int y = screenY(half); y <= screenY(-half); ++y)
      tickPixels.push_back({screenX(v), y});
    // The x axis has ticks up to 34, the y axis only up to 18.
    if (v > 18)
      continue;
    for (int x = screenX(-half); x <= screenX(half); ++x)
      tickPixels.push_back({x, screenY(v)});
  }
  EXPECT_EQ(screenY(-tick) - screenY(tick), 8) << "a major tick spans 9 pixels";
  // Taken before the covered pixels are erased: the axis check must leave out every tick pixel,
  // including those the tick check drops.
  const std::set<std::pair<int, int>> onTicks(tickPixels.begin(), tickPixels.end());
  std::erase_if(tickPixels, [](auto p) { return coveredLater(p.first, p.second); });
  expectColour(tickPixels, lightGrey, "ticks");

  std::vector<std::pair<int, int>> axes;
  for (int x = 0; x < width; ++x) {
    if (!onTicks.count({x, 237}) && !coveredLater(x, 237))
      axes.push_back({x, 237});
  }
  for (int y = 8; y <= 473; ++y) {
    if (!onTicks.count({236, y}) && !coveredLater(236, y))
      axes.push_back({236, y});
  }
  expectColour(axes, darkGrey, "axes");
  // Column 0 belongs to the dark grey frame; a major tick at -20 would have left light grey here.
  EXPECT_EQ(at(screenX(-20), screenY(tick)), darkGrey) << "no tick at -20";
}

TEST_F(OffscreenRun, LineIsGreenAtColumn189AcrossTheWindow) {
  std::vector<std::pair<int, int>> column;
  for (int y = 8; y <= 473; ++y) {
    // The circle touches the line near row 237. Its radius is about 118 pixels, so 30 rows away it
    // has curved off by about 4 columns and no longer covers column 189.
    const bool circle = std::fabs(y - 237) < 30;
    const bool text = y < 60 && y % 10 < 8;
    if (!circle && !text)
      column.push_back({189, y});
  }
  expectColour(column, green, "line");
  EXPECT_NE(at(188, 300), green);
  EXPECT_NE(at(190, 300), green);
  EXPECT_NE(at(189, 7), green) << "clipped at the world window's top";
  EXPECT_NE(at(189, 474), green) << "and at its bottom";
}

TEST_F(OffscreenRun, CirclePassesThroughItsEightyOneVertices) {
  std::vector<std::pair<int, int>> vertices;
  // Both ends are included: 80 steps lead back to the start point, giving 81 vertices.
  for (int i = 0; i <= 80; ++i)
    vertices.push_back(testsupport::scene::circleVertex(i));
  expectColour(vertices, white, "circle vertices");
  EXPECT_EQ(at(425, 237), white) << "the start point (16, 0)";
  EXPECT_EQ(at(306, 300), 0) << "inside it the screen stays black";
}

TEST_F(OffscreenRun, ReportLinesStandInTheUpperLeftCorner) {
  for (int line = 0; line < static_cast<int>(report.size()); ++line) {
    const std::string& text = report[line];
    for (int k = 0; k < 79; ++k) {
      int inked = 0;
      for (int y = 10 * line; y < 10 * line + 8; ++y) {
        // Only white counts as ink, so the green line and the grey frame crossing a cell do not
        // pass for a character. The test tells filled cells from blank ones, not which glyph is
        // drawn.
        for (int x = 1 + 8 * k; x < 9 + 8 * k; ++x)
          inked += at(x, y) == white;
      }
      // Cells past the end of the text must be blank too, up to the 79th.
      const bool character = k < static_cast<int>(text.size()) && text[k] != ' ';
      EXPECT_EQ(inked > 0, character)
          << "line " << line + 1 << ", character " << k + 1 << " '"
          << (k < static_cast<int>(text.size()) ? text.substr(k, 1) : "(end)") << "'";
    }
  }
}

TEST_F(OffscreenRun, EndMarkerIsADarkGreySquareWithItsDiagonals) {
  std::vector<std::pair<int, int>> marker;
  for (int k = 0; k <= 20; ++k) {
    marker.push_back({609 + k, 449});
    marker.push_back({609 + k, 469});
    marker.push_back({609, 449 + k});
    marker.push_back({629, 449 + k});
    marker.push_back({609 + k, 449 + k});
    marker.push_back({609 + k, 469 - k});
  }
  expectColour(marker, darkGrey, "end marker");
  // On row 450 the diagonals are at columns 610 and 628, so 615 lies between them; (630, 470) is
  // just past the lower right corner.
  EXPECT_EQ(at(615, 450), 0) << "between its lines the screen is black";
  EXPECT_EQ(at(630, 470), 0);
}

}  // namespace
