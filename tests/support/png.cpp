// The PNG reader.
#include "tests/support/png.h"

#include <png.h>

#include <cstdio>

#include "platform/screen/framebuffer.h"

namespace testsupport {

// Goes through libpng's row interface, so that bit depth, colour type and palette are reported as
// stored; readConverted has libpng change the pixels to a requested format instead. On a false
// return `out` may already be partly filled.
bool readStoredPng(const std::string& path, StoredPng& out, std::string& why) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    why = "cannot open " + path;
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error in the calls below by jumping back here, where setjmp then returns
  // non-zero; this branch frees the reader and closes the file for them all.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    why = "libpng refuses " + path;
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  png_get_IHDR(png, info, &width, &height, &out.bitDepth, &out.colourType, nullptr, nullptr,
               nullptr);
  out.width = width;
  out.height = height;
  png_colorp palette = nullptr;
  int entries = 0;
  out.palette.clear();
  // A file without a palette leaves out.palette empty. Entries are packed as 0xRRGGBB: red 0x12,
  // green 0x34, blue 0x56 gives 0x123456.
  if (png_get_PLTE(png, info, &palette, &entries)) {
    for (int i = 0; i < entries; ++i)
      out.palette.push_back(std::uint32_t{palette[i].red} << 16 |
                            std::uint32_t{palette[i].green} << 8 | palette[i].blue);
  }
  // Spreads samples of 1, 2 or 4 bits to one byte each without scaling them, so palette index 15
  // stays 15. out.bitDepth keeps the depth stored in the file.
  if (out.bitDepth < 8)
    png_set_packing(png);
  // The row size must be asked for after this call, which applies the unpacking: a row of 100
  // four-bit pixels grows from 50 to 100 bytes.
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  out.rows.assign(rowBytes * height, 0);
  for (png_uint_32 y = 0; y < height; ++y)
    png_read_row(png, &out.rows[y * rowBytes], nullptr);
  // Reads on to the end of the file's chunks, so an error libpng raises after the pixel data also
  // ends in the branch above.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

namespace {

// The file decoded into `format` (PNG_FORMAT_...), with its size; false with the reason in `why`.
bool readConverted(const std::string& path, std::uint32_t format, std::uint32_t& width,
                   std::uint32_t& height, std::vector<std::uint8_t>& bytes, std::string& why) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    why = "cannot read " + path + ": " + image.message;
    return false;
  }
  // Must be set between begin and finish: PNG_IMAGE_SIZE and the conversion both depend on it.
  image.format = format;
  width = image.width;
  height = image.height;
  bytes.assign(PNG_IMAGE_SIZE(image), 0);
  // A row stride of 0 means rows follow each other without padding.
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    why = "cannot decode " + path + ": " + image.message;
    return false;
  }
  return true;
}

}  // namespace

bool readGreyPng(const std::string& path, GreyPicture& picture, std::string& why) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!readConverted(path, PNG_FORMAT_GRAY, width, height, picture.grey, why))
    return false;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  return true;
}

// Turns the RGB pixels back into palette indices, in the same row order as frameColours, so the
// two results can be compared directly. An empty result means failure, with the reason in `why`.
std::vector<std::uint8_t> readScreenshot(const std::string& path, std::string& why) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
  if (!readConverted(path, PNG_FORMAT_RGB, width, height, rgb, why))
    return {};
  if (width != Framebuffer::width || height != Framebuffer::height) {
    why = path + " is " + std::to_string(width) + " x " + std::to_string(height);
    return {};
  }
  // 255 remains where a pixel's colour matches no palette entry.
  std::vector<std::uint8_t> colours(Framebuffer::width * Framebuffer::height, 255);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::uint32_t value =
        (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    // The search runs on after a match, so if two entries had the same colour the higher index
    // would win.
    for (std::size_t c = 0; c < paletteRgb.size(); ++c) {
      if (paletteRgb[c] == value)
        colours[i] = static_cast<std::uint8_t>(c);
    }
  }
  return colours;
}

// Pixel (x, y) lands at index y * width + x.
std::vector<std::uint8_t> frameColours(const Framebuffer& frame) {
  std::vector<std::uint8_t> colours;
  colours.reserve(Framebuffer::width * Framebuffer::height);
  for (int y = 0; y < Framebuffer::height; ++y) {
    for (int x = 0; x < Framebuffer::width; ++x)
      colours.push_back(frame.at(x, y));
  }
  return colours;
}

}  // namespace testsupport
