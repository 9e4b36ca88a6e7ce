// PNG files read back with libpng, the library that wrote them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A PNG as it is stored, without any conversion.
struct StoredPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colourType = 0;                  // PNG_COLOR_TYPE_...
  std::vector<std::uint32_t> palette;  // 0xRRGGBB, empty without a PLTE chunk
  std::vector<std::uint8_t> rows;      // the rows' bytes one after the other
};
// False with the reason in `why` when libpng refuses the file.
bool readStoredPng(const std::string& path, StoredPng& png, std::string& why);

// A 640 x 480 screenshot as colour numbers, row by row from the top; a colour outside the palette
// reads 255. Empty with the reason in `why` when the file cannot be read or has another size.
std::vector<std::uint8_t> readScreenshot(const std::string& path, std::string& why);

}  // namespace testsupport
