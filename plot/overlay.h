// Overlays: marks drawn over a finished frame on the screen alone, for a picture that changes
// while the user looks at it (the handles of an exploration). They never reach the plotter, and
// whoever draws them draws the frame afresh without them before the screen closes, so a plain run,
// a screenshot or a plot never holds one.
#pragma once

#include <cstdint>
#include <string_view>

#include "plot/types.h"

// -- Marks ----------------------------------------------------------------------------------------

// The outline of the square of side 2 half + 1 pixels around the screen point.
void overlaySquare(DevicePoint centre, int half, std::int16_t colour);
// The same square filled, its outline included.
void overlayFilledSquare(DevicePoint centre, int half, std::int16_t colour);
// A line between two screen points, both included.
void overlayLine(DevicePoint from, DevicePoint to, std::int16_t colour);
// Text with its top-left corner at the screen point, in the screen's 8 x 8 font.
void overlayText(DevicePoint at, std::string_view text, std::int16_t colour);

// -- The screen while it changes ------------------------------------------------------------------

// What the display beside the screen can show and report.
struct ScreenTraits {
  bool statusRow = false;  // a row of text for showStatus
  bool title = false;      // a title for showStatus
  bool hover = false;      // the pointer reported with no button held
};
ScreenTraits screenTraits();  // all false where no display shows the screen
// Shows the screen as it is now: each changed frame, where no key wait shows it by itself.
void showScreen();
// A line about the picture beside it, in the display's status row or title; "" for none.
void showStatus(std::string_view text);
// Text mode again after the last frame, the screenshot written when one is asked for.
void closeScreen();
