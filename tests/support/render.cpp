// The clients that render vector pictures, and the comparison of a render with the screen.
#include "tests/support/render.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/screen/framebuffer.h"
#include "platform/screen/graphics.h"
#include "platform/screen/picture.h"
#include "tests/support/child.h"
#include "tests/support/png.h"

namespace testsupport {

// Replays the steps in their stored order, because a clear wipes what earlier steps drew.
void drawPicture(const Picture& picture) {
  for (const PictureStep& step : picture.steps) {
    switch (step.kind) {
      case PictureStep::Kind::clear:
        gfxClear();
        break;
      case PictureStep::Kind::line:
        gfxSetColour(step.colour);
        // The calls take 16-bit coordinates, so a step's values must lie within -32768 to 32767 to
        // arrive unchanged.
        gfxLine(static_cast<std::int16_t>(step.x1), static_cast<std::int16_t>(step.y1),
                static_cast<std::int16_t>(step.x2), static_cast<std::int16_t>(step.y2));
        break;
      case PictureStep::Kind::text:
        gfxSetColour(step.colour);
        gfxText(static_cast<std::int16_t>(step.x1), static_cast<std::int16_t>(step.y1), step.text);
        break;
    }
  }
}

// The name serves to find the executable, to word the errors and to name the output file.
const char* rendererName(Renderer renderer) {
  switch (renderer) {
    case Renderer::rsvg:
      return "rsvg-convert";
    case Renderer::chromium:
      return "chromium";
    case Renderer::pdftoppm:
      return "pdftoppm";
  }
  return "?";
}

std::string rendererPath(Renderer renderer) {
  return findExecutable(rendererName(renderer));
}

// An empty CI counts as unset; with other text, even "0", a missing client fails the test.
bool mayMissClients() {
  const char* ci = std::getenv("CI");
  return ci == nullptr || *ci == '\0';
}

std::vector<std::uint8_t> renderPicture(Renderer renderer, const std::string& file,
                                        const std::string& workDir, std::string& why) {
  const std::string program = rendererPath(renderer);
  if (program.empty()) {
    why = std::string(rendererName(renderer)) + " is not installed";
    return {};
  }
  const std::string absolute = std::filesystem::absolute(file).string();
  // The client's name keeps the outputs of different renderers apart in one folder.
  const std::string png = workDir + "/render-" + rendererName(renderer) + ".png";
  Launch launch;
  launch.program = program;
  launch.env = cleanEnvironment();
  launch.deadlineMs = 60000;
  switch (renderer) {
    case Renderer::rsvg:
      launch.args = {"--width=640", "--height=480", "--output=" + png, absolute};
      break;
    case Renderer::chromium:
      // The profile goes into `workDir`, so the run does not use the user's own; the window size
      // sets the screenshot's size.
      launch.args = {"--headless",
                     "--disable-gpu",
                     "--no-first-run",
                     "--disable-background-networking",
                     "--disable-component-update",
                     "--disable-sync",
                     "--hide-scrollbars",
                     "--user-data-dir=" + workDir + "/chromium-profile",
                     "--screenshot=" + png,
                     "--window-size=640,480"};
      // Its sandbox needs a user other than root.
      if (::geteuid() == 0)
        launch.args.push_back("--no-sandbox");
      launch.args.push_back("file://" + absolute);
      break;
    case Renderer::pdftoppm: {
      // 72 dpi makes one PDF point one pixel. Anti-aliasing would blend colours off the palette.
      // pdftoppm adds ".png" itself, so the last 4 characters are cut: "render-pdftoppm.png" is
      // passed as "render-pdftoppm".
      launch.args = {"-r", "72",   "-aa",         "no",     "-aaVector",
                     "no", "-png", "-singlefile", absolute, png.substr(0, png.size() - 4)};
      break;
    }
  }
  const Outcome outcome = run(launch, 60000);
  if (outcome.status != 0) {
    why = std::string(rendererName(renderer)) + " ended with " + std::to_string(outcome.status) +
          ": " + outcome.err;
    return {};
  }
  return readScreenshot(png, why);
}

namespace {

constexpr int width = Framebuffer::width;
constexpr int height = Framebuffer::height;

// Looks at the 3 x 3 block around the pixel, cut at the picture's edges: at (0, 0) only four
// pixels count.
bool colourNear(const std::vector<std::uint8_t>& picture, int x, int y, std::uint8_t colour) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx;
      const int ny = y + dy;
      // The bounds come before the index: in row 1, nx = -1 would otherwise read the last pixel of
      // row 0.
      if (nx >= 0 && nx < width && ny >= 0 && ny < height && picture[ny * width + nx] == colour)
        return true;
    }
  }
  return false;
}

}  // namespace

// Searches both ways, so a line may shift by one pixel but not vanish or appear. A vertical line
// at column 10 on the screen and 11 in the render adds 2 to `differing` in each row, yet is no
// fault.
std::string renderMismatch(const std::vector<std::uint8_t>& screen,
                           const std::vector<std::uint8_t>& render, int& differing) {
  differing = 0;
  const std::size_t size = static_cast<std::size_t>(width) * height;
  // The empty result of a failed renderPicture ends here too, with `differing` at 0, so the
  // returned text decides, not the count.
  if (screen.size() != size || render.size() != size)
    return "not two pictures of 640 x 480";
  std::ostringstream faults;
  int offPalette = 0;
  int missing = 0;
  int stray = 0;
  auto tell = [&](int& count, const char* what, int x, int y, int colour) {
    // The count goes up each time, but only the first five of each kind are written out, so the
    // totals in the last line stay complete.
    if (count++ < 5)
      faults << what << " at (" << x << ", " << y << ") in colour " << colour << "\n";
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t drawn = screen[y * width + x];
      const std::uint8_t shown = render[y * width + x];
      if (drawn != shown)
        ++differing;
      // Colour numbers run from 0 to 15. A pixel off the palette counts once and is not also
      // reported as missing or stray.
      if (shown > 15) {
        tell(offPalette, "a colour off the palette", x, y, shown);
        continue;
      }
      if (drawn != 0 && !colourNear(render, x, y, drawn))
        tell(missing, "a pixel of the screen missing in the render", x, y, drawn);
      if (shown != 0 && !colourNear(screen, x, y, shown))
        tell(stray, "a pixel of the render not on the screen", x, y, shown);
    }
  }
  if (offPalette + missing + stray == 0)
    return "";
  faults << offPalette << " off the palette, " << missing << " missing, " << stray << " stray";
  return faults.str();
}

// The name is looked up without a check, so REQUIRE_CLIENT belongs before the call.
Outcome runClient(const std::string& name, const std::vector<std::string>& args) {
  Launch launch;
  launch.program = findExecutable(name);
  launch.args = args;
  launch.env = cleanEnvironment();
  return run(launch);
}

}  // namespace testsupport
