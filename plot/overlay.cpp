// Overlays on the screen alone, and the screen shown while it changes.
#include "plot/overlay.h"

#include "platform/display/display.h"  // the traits and the status line of the display
#include "platform/runtime/runtime.h"
#include "platform/screen/graphics.h"

namespace {

// The sums with half are worked out as int and narrowed here without a range check, unlike low16
// in the mapping: x 32767 with half 3 gives 32770, which wraps to -32766.
std::int16_t at(int v) {
  return static_cast<std::int16_t>(v);
}

}  // namespace

// Four lines run head to tail clockwise from the upper left corner, since y grows downwards; the
// drawing colour stays at `colour` afterwards.
void overlaySquare(DevicePoint c, int half, std::int16_t colour) {
  fpuWait();
  gfxSetColour(colour);
  const std::int16_t x1 = at(c.x - half);
  const std::int16_t x2 = at(c.x + half);
  const std::int16_t y1 = at(c.y - half);
  const std::int16_t y2 = at(c.y + half);
  gfxLine(x1, y1, x2, y1);
  gfxLine(x2, y1, x2, y2);
  gfxLine(x2, y2, x1, y2);
  gfxLine(x1, y2, x1, y1);
}

void overlayFilledSquare(DevicePoint c, int half, std::int16_t colour) {
  fpuWait();
  gfxSetColour(colour);
  // One horizontal line per row, both ends counted: half 3 gives dy -3 to 3, seven rows. A
  // negative half draws nothing.
  for (int dy = -half; dy <= half; ++dy)
    gfxLine(at(c.x - half), at(c.y + dy), at(c.x + half), at(c.y + dy));
}

void overlayLine(DevicePoint from, DevicePoint to, std::int16_t colour) {
  fpuWait();
  gfxSetColour(colour);
  gfxLine(from.x, from.y, to.x, to.y);
}

void overlayText(DevicePoint p, std::string_view text, std::int16_t colour) {
  fpuWait();
  gfxSetColour(colour);
  gfxText(p.x, p.y, text);
}

ScreenTraits screenTraits() {
  const Display* display = gfxDisplay();
  if (display == nullptr)
    return {};
  const Display::Traits t = display->traits();
  // Filled by position, so the order must stay that of the fields in ScreenTraits; three bools
  // swapped would still compile.
  return {t.statusRow, t.title, t.hover};
}

void showScreen() {
  gfxPresent();
}

void showStatus(std::string_view text) {
  // Without a display the text is dropped silently.
  if (Display* display = gfxDisplay())
    display->status(text);
}

void closeScreen() {
  gfxClose();
}
