// PNG files read back with libpng, the library that wrote them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/framebuffer.h"

namespace testsupport {

// A PNG as it is stored, pixels of fewer than 8 bits unpacked to one byte each and nothing else
// converted.
struct StoredPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;                    // as stored
  int colourType = 0;                  // PNG_COLOR_TYPE_...
  std::vector<std::uint32_t> palette;  // 0xRRGGBB, empty without a PLTE chunk
  std::vector<std::uint8_t> rows;      // the rows' bytes one after the other
};
// False with the reason in `why` when libpng refuses the file.
bool readStoredPng(const std::string& path, StoredPng& png, std::string& why);

// A picture converted to 8-bit grey levels, row by row from the top (0 black, 255 white).
struct GreyPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> grey;
};
// False with the reason in `why` when the file cannot be read or decoded.
bool readGreyPng(const std::string& path, GreyPicture& picture, std::string& why);

// A 640 x 480 screenshot as colour numbers, row by row from the top; a colour outside the palette
// reads 255. Empty with the reason in `why` when the file cannot be read or has another size.
std::vector<std::uint8_t> readScreenshot(const std::string& path, std::string& why);

// The frame's colour numbers, one byte a pixel, row by row from the top: as readScreenshot gives
// them.
std::vector<std::uint8_t> frameColours(const Framebuffer& frame);

}  // namespace testsupport
