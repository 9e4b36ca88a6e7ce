// Vector pictures rendered by real clients at 640 x 480, and a render compared with the screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child.h"  // Outcome

struct Picture;

namespace testsupport {

// Draws the picture's steps on the started screen with the framebuffer's own calls; the pixels
// they leave are what each vector picture of it must render as.
void drawPicture(const Picture& picture);

enum class Renderer {
  rsvg,      // rsvg-convert, of an SVG
  chromium,  // headless Chromium's screenshot of an SVG
  pdftoppm,  // pdftoppm at 72 dpi without anti-aliasing, of a PDF
};
const char* rendererName(Renderer renderer);

// The client's executable; "" when it is not installed.
std::string rendererPath(Renderer renderer);

// Whether a test may skip a missing client: only outside CI, where every client is set up.
bool mayMissClients();

// A client that reads the files (xmllint, qpdf, pdftotext...) run on them in a clean environment.
Outcome runClient(const std::string& name, const std::vector<std::string>& args);

// A client that is not installed skips the test outside CI and fails it in CI.
#define REQUIRE_CLIENT(name)                                  \
  do {                                                        \
    if (testsupport::findExecutable(name).empty()) {          \
      if (testsupport::mayMissClients())                      \
        GTEST_SKIP() << name << " is not installed";          \
      FAIL() << name << " is not installed, and CI needs it"; \
    }                                                         \
  } while (false)

// The picture file rendered at 640 x 480 into colour numbers, row by row from the top (255 for a
// colour off the palette); files of the client's own go into `workDir`. Empty with the reason in
// `why` when the client fails or renders another size.
std::vector<std::uint8_t> renderPicture(Renderer renderer, const std::string& file,
                                        const std::string& workDir, std::string& why);

// What keeps a render from showing the screen, "" when nothing does: a pixel off the palette, a
// drawn (not black) pixel of the screen with no pixel of its colour within one pixel in the
// render, or one of the render's with none of its colour within one pixel on the screen. Both
// are 640 x 480 colour numbers. The count of pixels that differ at all goes to `differing`.
std::string renderMismatch(const std::vector<std::uint8_t>& screen,
                           const std::vector<std::uint8_t>& render, int& differing);

}  // namespace testsupport
