// --export: the screen as SVG and PDF, rendered by real clients against the run's own screenshot,
// read by the clients that check the files, and written where a path points by the screenshot's
// rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>  // makedev: the private device nodes
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/png.h"
#include "tests/support/render.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::Outcome;
using testsupport::readFile;
using testsupport::Renderer;
using testsupport::TempDir;

Outcome runProgram(const std::vector<std::string>& args, const std::string& input = "") {
  testsupport::Launch launch;
  launch.program = testsupport::programPath();
  launch.args = args;
  launch.env = testsupport::cleanEnvironment({"SCHNITT_DISPLAY=offscreen"});
  launch.input = input;
  return testsupport::run(launch);
}

using testsupport::runClient;

// Runs of blanks as one: pdftotext tells a gap between two characters by its width.
std::string oneBlank(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ')
      continue;
    out.push_back(c);
  }
  return out;
}

struct Scene {
  const char* name;
  std::vector<std::string> args;
};

class ExportedScene : public testing::TestWithParam<Scene> {};

// The screen of the run as the screenshot holds it, and its SVG and PDF rendered at 640 x 480:
// every render in the palette, each drawn pixel of one within a pixel of its colour in the other.
TEST_P(ExportedScene, RendersLikeTheScreenshotAndKeepsTheReportAsText) {
  REQUIRE_CLIENT("xmllint");
  REQUIRE_CLIENT("qpdf");
  REQUIRE_CLIENT("pdftotext");
  TempDir dir("schnitt-export");
  const std::string png = dir.file("screen.png");
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {  // DIR: the test's folder
    if (const std::size_t at = arg.find("DIR/"); at != std::string::npos)
      arg.replace(at, 3, dir.path());
  }
  std::string report;
  for (const char* ending : {".svg", ".pdf"}) {
    std::vector<std::string> run = args;
    run.insert(run.end(), {"--report", "--screenshot", png, "--export",
                           dir.file(std::string("screen") + ending)});
    const Outcome outcome = runProgram(run);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    report = outcome.out;
  }
  std::string why;
  const std::vector<std::uint8_t> screen = testsupport::readScreenshot(png, why);
  ASSERT_FALSE(screen.empty()) << why;

  const std::string svg = dir.file("screen.svg");
  const std::string pdf = dir.file("screen.pdf");
  for (const auto& [renderer, file] :
       {std::pair{Renderer::rsvg, svg}, {Renderer::chromium, svg}, {Renderer::pdftoppm, pdf}}) {
    SCOPED_TRACE(testsupport::rendererName(renderer));
    if (testsupport::rendererPath(renderer).empty()) {
      if (testsupport::mayMissClients())
        continue;
      FAIL() << testsupport::rendererName(renderer) << " is not installed, and CI needs it";
    }
    const std::vector<std::uint8_t> render =
        testsupport::renderPicture(renderer, file, dir.path(), why);
    ASSERT_FALSE(render.empty()) << why;
    int differing = 0;
    EXPECT_EQ(testsupport::renderMismatch(screen, render, differing), "") << "see " << dir.keep();
    EXPECT_LT(differing, 1000);  // the joints of the chords and the steps of slanted lines
  }

  const Outcome xml = runClient("xmllint", {"--noout", svg});
  EXPECT_EQ(xml.status, 0) << xml.err;
  const Outcome checked = runClient("qpdf", {"--check", pdf});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  const Outcome text = runClient("pdftotext", {"-raw", pdf, "-"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, oneBlank(report) + "\f");
  EXPECT_NE(readFile(pdf).find("/FlateDecode"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, ExportedScene,
    testing::Values(Scene{"builtIn", {}}, Scene{"none", {"--line", "0,12,1,0"}},
                    Scene{"tangent", {"--line", "-4,0,0,1"}}, Scene{"two", {"--line", "0,0,1,0"}},
                    Scene{"odd",
                          {"--line", "1.5,-3.25,0.3,1", "--circle", "2.5,1,7.3", "--scale", "0.37",
                           "--corner", "-13,-21"}},
                    Scene{"plotterCopy", {"--line", "0,0,1,0", "--plot=DIR/plot.hpgl"}}),
    [](const testing::TestParamInfo<Scene>& info) { return info.param.name; });

// The exploration's picture is its last frame as a plain run draws it: no handle in it.
TEST(Export, OfAnExplorationIsTheLastFrameWithoutHandles) {
  TempDir dir("schnitt-export");
  const std::string png = dir.file("screen.png");
  const std::string svg = dir.file("screen.svg");
  const Outcome explored = runProgram({"--explore", "--screenshot", png, "--export", svg},
                                      "\t\t\x1b[1;2D\x1b[1;2D\x1b[1;2A\t\x1b[1;2A");
  ASSERT_EQ(explored.status, 0) << explored.err;
  const std::string picture = readFile(svg);
  EXPECT_EQ(picture.find("#FFFF55"), std::string::npos) << "a handle's yellow in the picture";
  if (testsupport::rendererPath(Renderer::rsvg).empty())
    GTEST_SKIP() << "rsvg-convert is not installed";
  std::string why;
  const std::vector<std::uint8_t> screen = testsupport::readScreenshot(png, why);
  ASSERT_FALSE(screen.empty()) << why;
  const std::vector<std::uint8_t> render =
      testsupport::renderPicture(Renderer::rsvg, svg, dir.path(), why);
  ASSERT_FALSE(render.empty()) << why;
  int differing = 0;
  EXPECT_EQ(testsupport::renderMismatch(screen, render, differing), "") << "see " << dir.keep();
}

// A run that ends on a run-time error closes the screen as it stood, and the picture is that
// screen, as the screenshot is: here the frame, the axes and the ticks before the square of 205.
TEST(Export, IsTheScreenAsARunTimeErrorLeftIt) {
  TempDir dir("schnitt-export");
  const std::string png = dir.file("screen.png");
  const std::string svg = dir.file("screen.svg");
  const Outcome outcome =
      runProgram({"--line", "1e2466,0,0,1", "--screenshot", png, "--export", svg});
  EXPECT_EQ(outcome.status, 205);
  EXPECT_EQ(outcome.err, "");
  const std::string picture = readFile(svg);
  EXPECT_NE(picture.find("#555555"), std::string::npos) << picture;  // the frame and the axes
  EXPECT_EQ(picture.find("#00AA00"), std::string::npos) << picture;  // no line drawn yet
  if (testsupport::rendererPath(Renderer::rsvg).empty())
    GTEST_SKIP() << "rsvg-convert is not installed";
  std::string why;
  const std::vector<std::uint8_t> screen = testsupport::readScreenshot(png, why);
  ASSERT_FALSE(screen.empty()) << why;
  const std::vector<std::uint8_t> render =
      testsupport::renderPicture(Renderer::rsvg, svg, dir.path(), why);
  ASSERT_FALSE(render.empty()) << why;
  int differing = 0;
  EXPECT_EQ(testsupport::renderMismatch(screen, render, differing), "") << "see " << dir.keep();
  EXPECT_EQ(differing, 0);
}

TEST(Export, AnyOtherEndingIsRefusedBeforeAnythingIsDrawn) {
  TempDir dir("schnitt-export");
  const std::string png = dir.file("screen.png");
  for (const char* path : {"screen.png", "screen", "screen.svg.txt", "screen.svg/", ""}) {
    const Outcome outcome = runProgram({"--screenshot", png, "--export", path});
    EXPECT_EQ(outcome.status, 2) << path;
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("--export"), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n') <= 2, true) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(png)) << "drawn for " << path;
  }
}

// Where the path points, by the screenshot's rules: each failure one line with the system's
// reason, the run's status kept, nothing left behind; a device, a FIFO, a link and standard
// output as they are.
class ExportTarget : public testing::Test {
 protected:
  Outcome exportTo(const std::string& path) { return runProgram({"--export", path}); }
  std::string errorLine(const std::string& path, const std::string& reason) const {
    return "schnitt: export not written to " + path + ": " + reason + "\n";
  }
  void expectNothingLeftBehind() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().filename().string().find(".schnitt-"), std::string::npos)
          << "left behind: " << entry.path();
  }
  TempDir dir{"schnitt-export"};
};

TEST_F(ExportTarget, AFailedWriteIsOneLineWithTheSystemsReason) {
  struct Case {
    std::string path;
    std::string reason;
  };
  std::filesystem::create_directory(dir.file("folder.svg"));
  std::vector<Case> cases = {
      {dir.file("missing/screen.svg"), "No such file or directory"},
      {dir.file("folder.svg"), "Is a directory"},
  };
  const std::string full = dir.device("full.pdf", 1, 7);  // never the system's own /dev/full
  if (!full.empty())
    cases.push_back({full, "No space left on device"});
  for (const Case& c : cases) {
    const Outcome outcome = exportTo(c.path);
    EXPECT_EQ(outcome.status, 0) << c.path;
    EXPECT_EQ(outcome.err, errorLine(c.path, c.reason));
  }
  if (!full.empty()) {
    struct stat st {};
    ASSERT_EQ(::lstat(full.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 7)) << "the device was replaced";
  }
  expectNothingLeftBehind();
}

TEST_F(ExportTarget, AFileIsReplacedWholeAndALinkStays) {
  const std::string file = dir.file("screen.svg");
  std::ofstream(file) << "an older picture, longer than nothing";
  ASSERT_EQ(exportTo(file).status, 0);
  const std::string svg = readFile(file);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");

  const std::string link = dir.file("link.pdf");
  ASSERT_EQ(::symlink("target.pdf", link.c_str()), 0);
  const Outcome linked = exportTo(link);
  EXPECT_EQ(linked.err, "");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readFile(dir.file("target.pdf")).rfind("%PDF-1.4", 0), 0u);
  expectNothingLeftBehind();
}

TEST_F(ExportTarget, StandardOutputAndAFifoGetThePictureInPlace) {
  const std::string reference = dir.file("reference.pdf");
  ASSERT_EQ(exportTo(reference).status, 0);
  const std::string pdf = readFile(reference);

  const std::string link = dir.file("stdout.pdf");  // means what /dev/stdout means
  ASSERT_EQ(::symlink("/proc/self/fd/1", link.c_str()), 0);
  const Outcome piped = exportTo(link);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, pdf);

  const std::string fifo = dir.file("fifo.pdf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const Outcome written = exportTo(fifo);
  EXPECT_EQ(written.err, "");
  EXPECT_EQ(testsupport::readAll(reader), pdf);  // the picture fits the pipe's buffer
  ::close(reader);
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

}  // namespace
