// The graphics screen: 640 x 480 pixels in 16 colours, lines, a current position and 8 x 8 text.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/framebuffer.h"

// -- Start and end
// ---------------------------------------------------------------------------------
void gfxDetect(std::int16_t& driver, std::int16_t& mode);  // adapter present and mode to use
void gfxStart(std::int16_t& driver, std::int16_t& mode, std::string_view driverDir);  // graphics on
void gfxClose();  // text mode again; writes the screenshot when one is asked for

// -- Device facts
// ----------------------------------------------------------------------------------
std::int16_t gfxMaxX();                                         // 639
std::int16_t gfxMaxY();                                         // 479
void gfxAspectRatio(std::uint16_t& xAsp, std::uint16_t& yAsp);  // square pixels
std::int16_t gfxMaxColour();                                    // 15

// -- Drawing
// ---------------------------------------------------------------------------------------
void gfxClear();                         // background colour everywhere, position (0, 0)
void gfxSetColour(std::int16_t colour);  // colour of the following lines and text
void gfxMoveTo(std::int16_t x, std::int16_t y);
void gfxLineTo(std::int16_t x, std::int16_t y);  // from the position, which moves to (x, y)
void gfxLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);  // position kept
void gfxText(std::int16_t x, std::int16_t y, std::string_view text);  // top-left corner at (x, y)

// -- For the keyboard and for tests
// ----------------------------------------------------------------
bool gfxActive();                                    // between a successful gfxStart and gfxClose
const Framebuffer& gfxFramebuffer();                 // the pixels as they are now
class Display* gfxDisplay();                         // the display showing them, or null
void gfxPosition(std::int16_t& x, std::int16_t& y);  // the current position
