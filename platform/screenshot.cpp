// The screenshot: libpng writes the framebuffer as it stands, one palette index per pixel.
#include "platform/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/library.h"

namespace {

// libpng is opened when the first screenshot is written: a run without one never loads it.
#define SCHNITT_PNG_FUNCTIONS(X) \
  X(png_create_info_struct)      \
  X(png_create_write_struct)     \
  X(png_destroy_write_struct)    \
  X(png_get_error_ptr)           \
  X(png_init_io)                 \
  X(png_set_longjmp_fn)          \
  X(png_longjmp)                 \
  X(png_set_IHDR)                \
  X(png_set_PLTE)                \
  X(png_write_end)               \
  X(png_write_info)              \
  X(png_write_row)

struct PngLibrary {
  SCHNITT_PNG_FUNCTIONS(SCHNITT_LIBRARY_POINTER)
  bool resolve(void* library) {
    bool complete = true;
    SCHNITT_PNG_FUNCTIONS(SCHNITT_LIBRARY_RESOLVE)
    return complete;
  }
};

PngLibrary libpng;

bool loadPng() {
  static_assert(PNG_LIBPNG_VER_SONUM == 16,
                "the library's run-time name below follows its version");
  static const bool loaded = openLibrary("libpng16.so.16", libpng);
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
    std::snprintf(failure.message, sizeof failure.message, "libpng16.so.16 cannot be loaded");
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
  libpng.png_set_IHDR(png, info, Framebuffer::width, Framebuffer::height, 8, PNG_COLOR_TYPE_PALETTE,
                      PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, paletteRgb.size()> palette{};
  for (std::size_t i = 0; i < paletteRgb.size(); ++i) {
    palette[i].red = static_cast<png_byte>(paletteRgb[i] >> 16);
    palette[i].green = static_cast<png_byte>(paletteRgb[i] >> 8);
    palette[i].blue = static_cast<png_byte>(paletteRgb[i]);
  }
  libpng.png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  libpng.png_write_info(png, info);
  for (int y = 0; y < Framebuffer::height; ++y)
    libpng.png_write_row(png, frame.pixels.data() + y * Framebuffer::width);
  libpng.png_write_end(png, nullptr);
  libpng.png_destroy_write_struct(&png, &info);
  return true;
}

// A name beside the target that no one else uses: the same directory, so the rename stays on one
// file system and is atomic.
int openTemporary(const std::string& path, std::string& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

}  // namespace

bool writeScreenshot(const Framebuffer& frame, const std::string& path, std::string& error) {
  std::string temporary;
  int fd = openTemporary(path, temporary);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    error = std::strerror(errno);
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }

  PngFailure failure{};
  bool encoded = encode(file, frame, failure);
  // The last buffered bytes reach the disk only here: a full disk shows at the flush or the close.
  errno = 0;
  bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  int flushErrno = errno;
  bool closed = std::fclose(file) == 0;
  int closeErrno = errno;

  if (!encoded || !flushed || !closed) {
    if (!encoded)
      error = failure.message;
    else
      error = std::strerror(!flushed ? (flushErrno != 0 ? flushErrno : EIO) : closeErrno);
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

void writeRequestedScreenshot(const Framebuffer& frame) {
  const char* path = std::getenv("SCHNITT_SCREENSHOT");
  if (path == nullptr || *path == '\0')
    return;
  std::string error;
  if (writeScreenshot(frame, path, error))
    return;
  // Only the picture is lost: the run itself went as it went, so its exit status stays as it is.
  std::string line =
      std::string("schnitt: screenshot not written to ") + path + ": " + error + "\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}
