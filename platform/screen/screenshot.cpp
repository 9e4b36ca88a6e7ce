// The screenshot: libpng writes the framebuffer as it stands, one palette index per four bits.
#include "platform/screen/screenshot.h"

// The page's build (emscripten) has no libpng: its module encodes the picture it offers itself.
#if defined(__EMSCRIPTEN__)
#include "platform/runtime/runtime.h"
#include "platform/runtime/settings.h"

bool writeScreenshot(const Framebuffer&, const std::string&, std::string& error) {
  error = "this build has no PNG writer";
  return false;
}

bool encodeScreenshot(const Framebuffer&, std::string&, std::string& error) {
  error = "this build has no PNG writer";
  return false;
}
#else
#include <png.h>
#include <zlib.h>  // Z_RLE, the compression strategy handed to libpng

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/runtime/library.h"
#include "platform/runtime/output_file.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/settings.h"

namespace {

// libpng is opened when the first screenshot is written: a run without one never loads it.
#define SCHNITT_PNG_FUNCTIONS(X)     \
  X(png_create_info_struct)          \
  X(png_create_write_struct)         \
  X(png_destroy_write_struct)        \
  X(png_get_error_ptr)               \
  X(png_init_io)                     \
  X(png_set_longjmp_fn)              \
  X(png_longjmp)                     \
  X(png_set_IHDR)                    \
  X(png_set_PLTE)                    \
  X(png_set_compression_mem_level)   \
  X(png_set_compression_strategy)    \
  X(png_set_compression_window_bits) \
  X(png_set_filter)                  \
  X(png_write_end)                   \
  X(png_write_info)                  \
  X(png_write_row)

SCHNITT_LIBRARY_TABLE(PngLibrary, SCHNITT_PNG_FUNCTIONS);

PngLibrary libpng;
std::string pngLoadFailure;  // the loader's reason when libpng cannot be opened

bool loadPng() {
  static_assert(PNG_LIBPNG_VER_SONUM == 16,
                "the library's run-time name below follows its version");
  static const bool loaded = openLibrary("libpng16.so.16", libpng, pngLoadFailure);
  return loaded;
}

// libpng reports a failure through this function, which must not return: the message is kept
// and control goes back to the setjmp in encode().
struct PngFailure {
  char message[200];
};

void onPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(libpng.png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  libpng.png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}  // nothing here can give a warning worth telling

// Encodes the frame into an open file. Holds no C++ object with a destructor between setjmp and
// the longjmp that may come back to it.
bool encode(std::FILE* file, const Framebuffer& frame, PngFailure& failure) {
  if (!loadPng()) {
    std::snprintf(failure.message, sizeof failure.message, "%s", pngLoadFailure.c_str());
    return false;
  }
  png_structp png =
      libpng.png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
  if (png == nullptr) {
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  png_infop info = libpng.png_create_info_struct(png);
  if (info == nullptr) {
    libpng.png_destroy_write_struct(&png, nullptr);
    std::snprintf(failure.message, sizeof failure.message, "out of memory");
    return false;
  }
  if (setjmp(*libpng.png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
    libpng.png_destroy_write_struct(&png, &info);
    return false;
  }

  libpng.png_init_io(png, file);
  // Four bits a pixel hold the 16 colours and halve what is compressed. The picture is mostly
  // runs of one colour along its rows: no filter, and deflate looking only for runs (Z_RLE), which
  // makes a file of some 6 KB in a fraction of the time a search for repeats further back takes.
  // Runs need no long window nor a large hash: small ones leave fewer fresh pages to touch.
  libpng.png_set_IHDR(png, info, Framebuffer::width, Framebuffer::height, 4, PNG_COLOR_TYPE_PALETTE,
                      PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  libpng.png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  libpng.png_set_compression_strategy(png, Z_RLE);
  libpng.png_set_compression_mem_level(png, 4);
  libpng.png_set_compression_window_bits(png, 12);
  std::array<png_color, paletteRgb.size()> palette{};
  for (std::size_t i = 0; i < paletteRgb.size(); ++i) {
    palette[i].red = static_cast<png_byte>(paletteRgb[i] >> 16);
    palette[i].green = static_cast<png_byte>(paletteRgb[i] >> 8);
    palette[i].blue = static_cast<png_byte>(paletteRgb[i]);
  }
  libpng.png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  libpng.png_write_info(png, info);
  std::array<png_byte, Framebuffer::width / 2> row{};
  for (int y = 0; y < Framebuffer::height; ++y) {
    const std::uint8_t* pixels = frame.pixels.data() + y * Framebuffer::width;
    for (std::size_t x = 0; x < row.size(); ++x)  // the left pixel in the high four bits
      row[x] = static_cast<png_byte>((pixels[2 * x] & 0x0F) << 4 | (pixels[2 * x + 1] & 0x0F));
    libpng.png_write_row(png, row.data());
  }
  libpng.png_write_end(png, nullptr);
  libpng.png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writeScreenshot(const Framebuffer& frame, const std::string& path, std::string& error) {
  return writeOutputFile(
      path,
      [&frame](std::FILE* file, std::string& why) {
        PngFailure failure{};
        if (encode(file, frame, failure))
          return true;
        why = failure.message;
        return false;
      },
      error);
}

bool encodeScreenshot(const Framebuffer& frame, std::string& png, std::string& error) {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* file = ::open_memstream(&bytes, &size);
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  PngFailure failure{};
  const bool encoded = encode(file, frame, failure);
  const bool closed = std::fclose(file) == 0;  // the size is final only now
  if (encoded && closed)
    png.assign(bytes, size);
  std::free(bytes);
  error = !encoded ? failure.message : !closed ? std::strerror(ENOMEM) : "";
  return encoded && closed;
}

#endif

void writeRequestedScreenshot(const Framebuffer& frame) {
  const char* path = screenshotSetting();
  if (path == nullptr || *path == '\0')
    return;
  std::string error;
  if (writeScreenshot(frame, path, error))
    return;
  // Only the picture is lost: the run itself went as it went, so its exit status stays as it is.
  warnUser("screenshot not written to " + std::string(path) + ": " + error);
}
