// The recording device: the picture it keeps is the screen's, step for step, and the export is
// written from it when the screen closes.
#include "plot/recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/screen/graphics.h"
#include "tests/plot/screen_and_channel.h"
#include "tests/support/child.h"
#include "tests/support/render.h"
#include "tests/support/tempdir.h"

namespace {

class Recording : public plottest::PlotTest {
 protected:
  void TearDown() override {
    removePlotDevice(recording);
    plottest::PlotTest::TearDown();
  }
  RecordingDevice recording;
};

ReportLines twoLines() {
  ReportLines lines;
  lines[0] = std::string_view("Gerade");
  lines[1] = std::string_view("Kreis");
  return lines;
}

// Every kind of step, the chords leaving the window and coming back, a rectangle squeezed onto
// its edge.
void drawEveryStep() {
  drawWorldFrame();
  drawAxes();
  drawTicks(Real48(0.3L), Real48(2.0L), Real48(10.0L));
  worldMoveTo({-30, 0});
  worldLine({-30, 0}, {50, 10}, 2);
  worldLine({30, 30}, {40, 15}, 2);
  worldLine({34.094058154235L, 19.4L}, {50, 30}, 5);
  worldRect({-5, -5, 5, 5}, 4);
  worldRect({40, -40, 60, 50}, 6);
  writeTextBlock(twoLines(), 2);
  drawEndMarker();
}

// Drawn again from the record alone, on a cleared screen, the picture is the screen's to the pixel.
TEST_F(Recording, HoldsTheScreensPictureStepForStep) {
  addPlotDevice(recording);
  plottest::startOffscreen();
  plottest::setScenarioWindow();
  drawEveryStep();
  const Framebuffer drawn = gfxFramebuffer();
  const std::vector<TextRun> texts = gfxTextRuns();

  gfxClear();
  testsupport::drawPicture(recording.picture());
  EXPECT_TRUE(gfxFramebuffer() == drawn);
  EXPECT_EQ(gfxTextRuns(), texts);
  ASSERT_FALSE(recording.picture().steps.empty());
  EXPECT_EQ(recording.picture().steps.front().kind, PictureStep::Kind::clear);
}

// A frame drawn afresh, as the exploration draws each one, leaves only itself in the record.
TEST_F(Recording, KeepsOnlyTheFrameSinceTheLastClear) {
  addPlotDevice(recording);
  plottest::startOffscreen();
  plottest::setScenarioWindow();
  drawEveryStep();
  startGraphics("");  // the next frame starts as the run does: the screen cleared
  plottest::setScenarioWindow();
  worldLine({-30, 0}, {50, 10}, 2);
  const std::vector<PictureStep>& steps = recording.picture().steps;
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].kind, PictureStep::Kind::clear);
  EXPECT_EQ(steps[1], (PictureStep{PictureStep::Kind::line, 2, 0, 222, 639, 142, {}}));
}

// The export is the screen as it closes, written after the screenshot; the run's own export in a
// child of its own, as the device stays in the set to the end of the process.
TEST(Export, IsWrittenWhenTheScreenClosesAndTellsAFailure) {
  testsupport::TempDir dir("schnitt-export");
  const std::string svg = dir.file("screen.svg");
  const testsupport::Outcome written = testsupport::run(testsupport::forked([&] {
    exportScreen(svg);
    plottest::startOffscreen();
    plottest::setScenarioWindow();
    worldLine({-30, 0}, {50, 10}, 2);
    gfxClose();
  }));
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.err, "");
  const std::string bytes = testsupport::readFile(svg);
  EXPECT_EQ(bytes.rfind("<?xml", 0), 0u);
  EXPECT_NE(bytes.find("M0.5 222.5L639.5 142.5"), std::string::npos) << bytes;

  const std::string missing = dir.file("no/such/folder/screen.pdf");
  const testsupport::Outcome failed = testsupport::run(testsupport::forked([&] {
    exportScreen(missing);
    plottest::startOffscreen();
    gfxClose();
  }));
  EXPECT_EQ(failed.status, 0);
  EXPECT_EQ(failed.err,
            "schnitt: export not written to " + missing + ": No such file or directory\n");

  // Ended, as the page ends it after its download: the next screen is not written, and an export
  // after it is.
  const std::string again = dir.file("again.svg");
  const testsupport::Outcome ended = testsupport::run(testsupport::forked([&] {
    exportScreen(svg + ".old");
    endExport();
    plottest::startOffscreen();
    plottest::setScenarioWindow();
    worldLine({-30, 0}, {50, 10}, 2);
    gfxClose();
    exportScreen(again);
    plottest::startOffscreen();
    gfxClose();
  }));
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(ended.err, "");
  EXPECT_FALSE(std::filesystem::exists(svg + ".old"));
  EXPECT_EQ(testsupport::readFile(again).rfind("<?xml", 0), 0u);
}

}  // namespace
