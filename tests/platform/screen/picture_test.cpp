// The vector pictures of the screen, rendered by real clients and compared with the framebuffer
// drawn from the same steps; the files checked by the clients that read them.
#include "platform/screen/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/screen/graphics.h"
#include "tests/platform/screen/offscreen_screen.h"
#include "tests/support/child.h"
#include "tests/support/png.h"
#include "tests/support/render.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::Renderer;
using testsupport::TempDir;

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
  return static_cast<bool>(file.flush());
}

// The framebuffer's own drawing of the steps.
std::vector<std::uint8_t> drawn(const Picture& picture) {
  testsupport::drawPicture(picture);
  return testsupport::frameColours(gfxFramebuffer());
}

// Lines along the edges, of one and two pixels, dots in the corners, texts cut by each edge, every
// colour: what a half pixel too far, a cap too long or a flipped axis would show. Renderers draw
// these pixel for pixel as the framebuffer does.
Picture edges() {
  Picture p;
  p.clear();
  p.line(15, 0, 0, 639, 0);       // along the top row
  p.line(14, 639, 1, 639, 479);   // down the last column
  p.line(13, 638, 479, 0, 479);   // along the bottom row, right to left
  p.line(12, 0, 478, 0, 1);       // up the first column
  p.line(3, 300, 200, 300, 200);  // a lone point
  p.line(4, 310, 200, 311, 200);  // two pixels
  p.line(5, 320, 201, 320, 200);
  p.line(6, 1, 1, 1, 1);  // dots next to the corners
  p.line(7, 638, 478, 638, 478);
  p.line(9, -100, 300, 200, 300);  // cut at the left edge and at the top
  p.line(10, 100, -310, 100, 400);
  p.line(11, 500, 100, 900, 100);  // and at the right edge and the bottom
  p.line(1, 500, 110, 500, 4000);
  for (int colour = 0; colour < 16; ++colour)
    p.text(static_cast<std::uint8_t>(colour), 20 + colour * 36, 420, "Ag#");
  p.text(15, -3, 60, "cut on the left");
  p.text(15, 600, 70, "cut on the right");
  p.text(15, 40, -4, "cut at the top");
  p.text(15, 200, 475, "cut at the bottom");
  return p;
}

// Slanted lines, cut at all four edges, the chords of a circle: a renderer puts their steps a pixel
// aside here and there, never farther.
Picture slopes() {
  Picture p;
  p.clear();
  p.line(2, -50, -30, 700, 500);
  p.line(11, 110, 310, 190, 390);  // the two diagonals
  p.line(1, 190, 310, 110, 390);
  p.line(8, 400, 100, 600, 160);  // shallow and steep
  p.line(8, 400, 110, 460, 300);
  const int corners[][2] = {{300, 250}, {340, 260}, {360, 300}, {340, 340}, {300, 350},
                            {260, 340}, {240, 300}, {260, 260}, {300, 250}};
  for (int i = 0; i + 1 < 9; ++i)
    p.line(15, corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1]);
  return p;
}

// The report's lines over lines of other colours, a clear wiping what came before it.
Picture layers() {
  Picture p;
  p.clear();
  p.line(4, 0, 0, 639, 479);  // wiped by the clear below
  p.text(4, 300, 300, "not shown");
  p.clear();
  p.line(8, 0, 4, 639, 4);
  p.line(2, 100, 0, 100, 60);
  p.text(15, 1, 0, "Schnitt Kreis/Gerade:");
  p.text(15, 1, 10, "Gerade; Punkt(-4.00/-2.00) Richtungsvektor( 0.00/ 1.00)");
  p.text(15, 1, 20, "<&> \"quotes\" 'and' \x01\x7f\xE4 boxes");
  p.line(7, 0, 25, 639, 25);  // over the text
  return p;
}

struct Case {
  const char* name;
  Picture (*picture)();
  bool exact;  // every renderer gives the framebuffer's pixels
};
const Case cases[] = {{"edges", edges, true}, {"slopes", slopes, false}, {"layers", layers, true}};

class VectorPicture : public OffscreenScreen {
 protected:
  // Renders the picture's file with the client and compares it with the screen.
  void expectRendersLikeTheScreen(Renderer renderer, const std::string& file,
                                  const std::vector<std::uint8_t>& screen, bool exact) {
    SCOPED_TRACE(testsupport::rendererName(renderer));
    if (testsupport::rendererPath(renderer).empty()) {
      if (testsupport::mayMissClients())
        GTEST_SKIP() << testsupport::rendererName(renderer) << " is not installed";
      FAIL() << testsupport::rendererName(renderer) << " is not installed, and CI needs it";
    }
    std::string why;
    const std::vector<std::uint8_t> render =
        testsupport::renderPicture(renderer, file, dir.path(), why);
    ASSERT_FALSE(render.empty()) << why;
    int differing = 0;
    const std::string mismatch = testsupport::renderMismatch(screen, render, differing);
    EXPECT_EQ(mismatch, "") << "see " << dir.keep();
    if (exact) {
      EXPECT_EQ(differing, 0) << "see " << dir.keep();
    }
  }

  TempDir dir{"schnitt-picture"};
};

TEST_F(VectorPicture, SvgAndPdfRenderLikeTheFramebuffer) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture picture = c.picture();
    const std::vector<std::uint8_t> screen = drawn(picture);
    const std::string svg = dir.file(std::string(c.name) + ".svg");
    const std::string pdf = dir.file(std::string(c.name) + ".pdf");
    ASSERT_TRUE(writeFile(svg, svgPicture(picture)));
    ASSERT_TRUE(writeFile(pdf, pdfPicture(picture)));
    expectRendersLikeTheScreen(Renderer::rsvg, svg, screen, c.exact);
    expectRendersLikeTheScreen(Renderer::chromium, svg, screen, c.exact);
    expectRendersLikeTheScreen(Renderer::pdftoppm, pdf, screen, c.exact);
  }
}

using testsupport::runClient;

TEST(SvgPicture, IsWellFormedXmlWithEveryCharacterOfItsTextsKept) {
  REQUIRE_CLIENT("xmllint");
  TempDir dir("schnitt-svg");
  const std::string svg = svgPicture(layers(), "a <title> & \"more\"\n");
  const std::string path = dir.file("layers.svg");
  ASSERT_TRUE(writeFile(path, svg));
  const testsupport::Outcome checked = runClient("xmllint", {"--noout", path});
  EXPECT_EQ(checked.status, 0) << checked.err;
  // The text layer holds the characters as they were drawn, and a box where the font draws one.
  const testsupport::Outcome text =
      runClient("xmllint", {"--xpath", "string((//*[local-name()='text'])[3])", path});
  EXPECT_EQ(text.out, "<&> \"quotes\" 'and' \uFFFD\uFFFD\uFFFD boxes\n");
  const testsupport::Outcome title =
      runClient("xmllint", {"--xpath", "string(/*/*[local-name()='title'])", path});
  EXPECT_EQ(title.out, "a <title> & \"more\"\uFFFD\n");
}

TEST(PdfPicture, PassesQpdfAndHoldsItsTextsAsText) {
  REQUIRE_CLIENT("qpdf");
  REQUIRE_CLIENT("pdftotext");
  TempDir dir("schnitt-pdf");
  for (bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "deflated" : "stored");
    const std::string pdf = pdfPicture(layers(), "Schnitt (Kreis) \\ Gerade", compress);
    EXPECT_EQ(pdf.find("/FlateDecode") != std::string::npos, compress);
    const std::string path = dir.file(compress ? "deflated.pdf" : "stored.pdf");
    ASSERT_TRUE(writeFile(path, pdf));
    const testsupport::Outcome checked = runClient("qpdf", {"--check", path});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    // pdftotext tells the spaces from the gaps between the characters, one for any gap.
    const testsupport::Outcome text = runClient("pdftotext", {"-raw", path, "-"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
              "Schnitt Kreis/Gerade:\n"
              "Gerade; Punkt(-4.00/-2.00) Richtungsvektor( 0.00/ 1.00)\n"
              "<&> \"quotes\" 'and' ??? boxes\n\f");
    const testsupport::Outcome info = runClient("pdfinfo", {path});
    if (info.status == 0) {
      EXPECT_NE(info.out.find("Schnitt (Kreis) \\ Gerade"), std::string::npos) << info.out;
      EXPECT_NE(info.out.find("640 x 480 pts"), std::string::npos) << info.out;
    }
  }
}

TEST(PictureFormat, IsTheEndingOfThePath) {
  EXPECT_EQ(pictureFormatOf("screen.svg"), PictureFormat::svg);
  EXPECT_EQ(pictureFormatOf("a/b.SVG"), PictureFormat::svg);
  EXPECT_EQ(pictureFormatOf("/dev/fd/3.pdf"), PictureFormat::pdf);
  EXPECT_EQ(pictureFormatOf("screen.Pdf"), PictureFormat::pdf);
  for (const char* other :
       {"screen.png", "screen", "svg", ".svg", "screen.svg/", "screen.svgz", ""})
    EXPECT_EQ(pictureFormatOf(other), PictureFormat::none) << other;
}

TEST(Picture, AClearLeavesOnlyWhatFollowsIt) {
  Picture p;
  p.line(2, 0, 0, 1, 1);
  p.clear();
  p.text(31, 1, 2, "x");  // colours are the palette's sixteen
  ASSERT_EQ(p.steps.size(), 2u);
  EXPECT_EQ(p.steps[0].kind, PictureStep::Kind::clear);
  EXPECT_EQ(p.steps[1].colour, 15);
  // A record that never saw a clear is drawn over black as it is.
  Picture unclear;
  unclear.line(4, 0, 0, 639, 0);
  EXPECT_NE(svgPicture(unclear).find("#AA0000"), std::string::npos);
}

}  // namespace
