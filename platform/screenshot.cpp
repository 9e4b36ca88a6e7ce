// The screenshot: libpng writes the framebuffer as it stands, one palette index per four bits.
#include "platform/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>  // Z_RLE, the compression strategy handed to libpng

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>  // PATH_MAX
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/library.h"
#include "platform/runtime.h"
#include "platform/settings.h"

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

// Where the picture goes. A name not taken yet or a regular file is replaced through a temporary
// file beside it; a symbolic link is followed to the file it names, and the link stays; anything
// else that stands there (a device, a FIFO, a socket) is written in place and never replaced.
struct Target {
  std::string name;  // the file to write: the path with its symbolic links followed
  bool inPlace = false;
};

constexpr int linkLimit = 40;  // the kernel's own limit for one path

// The name a chain of symbolic links ends at, each relative link read from the folder of the link
// itself; the last name need not exist (a link to a file not made yet). False with errno set.
bool followLinks(const std::string& path, std::string& name) {
  name = path;
  for (int hop = 0; hop < linkLimit; ++hop) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return true;
    // The size lstat gives is not always the text's (the links under /proc say 64).
    std::string link(std::max<std::size_t>(static_cast<std::size_t>(st.st_size), PATH_MAX) + 1,
                     '\0');
    ssize_t length = ::readlink(name.c_str(), link.data(), link.size());
    if (length < 0)
      return false;
    if (static_cast<std::size_t>(length) == link.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    link.resize(static_cast<std::size_t>(length));
    std::size_t slash = name.rfind('/');
    if (link.empty() || link[0] == '/' || slash == std::string::npos)
      name = link;
    else
      name = name.substr(0, slash + 1) + link;
  }
  errno = ELOOP;
  return false;
}

// False with errno set when nothing can be written at the path.
bool findTarget(const std::string& path, Target& target) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      // Opened through the path as it stands, so that a link the kernel resolves itself
      // (/dev/stdout to /proc/self/fd/1 to a pipe) reaches what it means.
      target = Target{path, true};
      return true;
    }
  } else if (errno != ENOENT) {
    return false;
  }
  target.inPlace = false;
  return followLinks(path, target.name);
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

// A file that is replaced keeps its owner and its permissions: a picture the user had made private
// stays private. The owner is kept where the system lets this process give it (as root, or to the
// process's own user), and is otherwise the process's, as for a new file. Set-user and set-group
// bits are not carried over, as the system drops them from a file that is written.
void keepOwnerAndMode(const std::string& path, int fd) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return;
  [[maybe_unused]] int owned = ::fchown(fd, st.st_uid, st.st_gid);
  [[maybe_unused]] int moded = ::fchmod(fd, st.st_mode & 01777);
}

// A device or a FIFO is opened without waiting for a reader or a carrier (a FIFO that no one
// reads would hold the end of the run for ever) and written with blocking writes afterwards.
int openInPlace(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return -1;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The file the encoder writes to: every byte goes to the descriptor here, so the system's own
// reason for a failed write (ENOSPC, EFBIG, EIO, EPIPE) is kept rather than the encoder's.
struct Sink {
  int fd = -1;
  int error = 0;  // the errno of the first failed write or close
};

ssize_t sinkWrite(void* cookie, const char* data, std::size_t size) {
  auto* sink = static_cast<Sink*>(cookie);
  if (sink->error == 0)
    sink->error = writeAll(sink->fd, data, size);
  return sink->error == 0 ? static_cast<ssize_t>(size) : -1;
}

int sinkClose(void* cookie) {
  auto* sink = static_cast<Sink*>(cookie);
  // EINTR leaves the descriptor closed on Linux and loses nothing.
  if (::close(sink->fd) != 0 && errno != EINTR && sink->error == 0)
    sink->error = errno;
  return sink->error == 0 ? 0 : -1;
}

}  // namespace

bool writeScreenshot(const Framebuffer& frame, const std::string& path, std::string& error) {
  Target target;
  if (!findTarget(path, target)) {
    error = std::strerror(errno);
    return false;
  }
  std::string temporary;
  Sink sink;
  sink.fd = target.inPlace ? openInPlace(target.name) : openTemporary(target.name, temporary);
  if (sink.fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  auto removeTemporary = [&] {
    if (!target.inPlace)
      ::unlink(temporary.c_str());
  };
  if (!target.inPlace)
    keepOwnerAndMode(target.name, sink.fd);
  std::FILE* file = ::fopencookie(&sink, "wb", {nullptr, sinkWrite, nullptr, sinkClose});
  if (file == nullptr) {
    error = std::strerror(errno);
    ::close(sink.fd);
    removeTemporary();
    return false;
  }

  PngFailure failure{};
  bool encoded = encode(file, frame, failure);
  // The last buffered bytes are written only here: a full disk may show at the flush or the close.
  bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  bool closed = std::fclose(file) == 0;

  if (sink.error != 0 || !encoded || !flushed || !closed) {
    error = sink.error != 0 ? std::strerror(sink.error)
            : !encoded      ? failure.message
                            : std::strerror(EIO);
    removeTemporary();
    return false;
  }
  if (!target.inPlace && ::rename(temporary.c_str(), target.name.c_str()) != 0) {
    error = std::strerror(errno);
    removeTemporary();
    return false;
  }
  return true;
}

void writeRequestedScreenshot(const Framebuffer& frame) {
  const char* path = screenshotSetting();
  if (path == nullptr || *path == '\0')
    return;
  std::string error;
  if (writeScreenshot(frame, path, error))
    return;
  // Only the picture is lost: the run itself went as it went, so its exit status stays as it is.
  warnUser(std::string("screenshot not written to ") + path + ": " + error);
}
