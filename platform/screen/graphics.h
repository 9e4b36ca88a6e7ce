// The graphics screen: 640 x 480 pixels in 16 colours, lines, a current position and 8 x 8 text.
//
// Every drawing call before a successful gfxStart or after gfxClose writes "Graphics not
// initialised" to standard output and ends the run with exit status 1. Lines include both end
// points, replace the pixels they cover and are clipped at the screen edges; the pixels of a line
// are those of the whole segment that lie on the screen, the same whichever end it starts from.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/screen/framebuffer.h"
#include "platform/screen/screen_view.h"

// -- Start and end --
// The one adapter there is, the framebuffer, and its one mode; driver 0 lets gfxStart detect.
inline constexpr std::int16_t gfxDriverDetect = 0;
inline constexpr std::int16_t gfxDriverFramebuffer = 1;
inline constexpr std::int16_t gfxMode640x480x16 = 1;

void gfxDetect(std::int16_t& driver, std::int16_t& mode);  // adapter present and mode to use
// Graphics on: opens the display; the screen stays in text mode when none can be opened or the
// driver and mode are not the framebuffer's. The driver directory is not needed: nothing is loaded.
void gfxStart(std::int16_t& driver, std::int16_t& mode, std::string_view driverDir);
void gfxClose();  // text mode again; writes the screenshot when one is asked for
// From now on the screen is shown nowhere and keeps no picture: gfxStart opens no view, the
// drawing calls keep the colour and the position but put no pixel and keep no text, and gfxClose
// writes no screenshot. For scenes computed as a run computes them where only their answers are
// wanted; every check and every fault of the calls stays as it is.
void gfxDrawNothing();
// A call made each time the screen closes (gfxClose, or the end of the run with the screen open),
// after the screenshot, while the frame is still the one it shows: for a picture of the screen that
// is kept elsewhere. A hook is registered once however often it is given.
void gfxOnClose(void (*hook)());

// -- Device facts --
std::int16_t gfxMaxX();                                         // 639
std::int16_t gfxMaxY();                                         // 479
void gfxAspectRatio(std::uint16_t& xAsp, std::uint16_t& yAsp);  // square pixels: 10000 / 10000
std::int16_t gfxMaxColour();                                    // 15

// -- Drawing --
void gfxClear();                         // background colour everywhere, position (0, 0)
void gfxSetColour(std::int16_t colour);  // colour of the following lines and text, low 4 bits
void gfxMoveTo(std::int16_t x, std::int16_t y);  // the position only; draws nothing
void gfxLineTo(std::int16_t x, std::int16_t y);  // from the position, which moves to (x, y)
void gfxLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);  // position kept
void gfxText(std::int16_t x, std::int16_t y, std::string_view text);  // top-left corner at (x, y)

// How gfxStart opens what shows the frames: null, with the reason said, when nothing can be
// shown (the screen then stays in text mode). Handed by the display room at the platform's start
// (displayStart); with none handed, the frames are memory only.
void gfxOpenViewsWith(std::unique_ptr<ScreenView> (*open)());

// Shows the framebuffer as it is now on the display, for a picture that changes while the
// program waits for input; a key wait shows it by itself.
void gfxPresent();

// -- For the keyboard and for tests --
bool gfxActive();                     // between a successful gfxStart and gfxClose
const Framebuffer& gfxFramebuffer();  // the pixels as they are now
ScreenView* gfxView();  // what shows them; null whenever gfxActive is false (and memory only)
const std::vector<TextRun>& gfxTextRuns();           // the text drawn on them, cleared with them
void gfxPosition(std::int16_t& x, std::int16_t& y);  // the current position
