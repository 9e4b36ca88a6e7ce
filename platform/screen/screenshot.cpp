// The screenshot: libpng writes the framebuffer as it stands, one palette index per four bits.
#include "platform/screen/screenshot.h"

#include <fcntl.h>
#include <linux/fs.h>     // FS_IOC_GETFLAGS, FS_APPEND_FL: a folder that gives up no name
#include <linux/magic.h>  // PROC_SUPER_MAGIC: the file system of the run's own descriptors
#include <png.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>  // fstatfs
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
#include <deque>
#include <string_view>
#include <utility>

#include "platform/runtime/library.h"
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

// -- Where the picture goes -----------------------------------------------------------------------
// The path is walked one name at a time from folder descriptors, as the kernel walks it for an
// open, so that what is checked is what is written: a folder swapped for a link meanwhile is not
// followed blindly. Each symbolic link on the way is followed only where the kernel's rule for
// protected links allows it, whether or not the kernel has that rule switched on: a run as root
// must not write where a link another user planted in /tmp points.

// A descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) {
      int saved = errno;
      ::close(fd_);
      errno = saved;
    }
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// What stands at the end of the path.
struct Target {
  enum class Kind {
    replaced,    // a regular file or nothing yet: a new file is put in its place whole
    inPlace,     // a device, a FIFO, a socket: opened and written as it is
    descriptor,  // one of the run's own open descriptors (/dev/stdout, /proc/self/fd/N)
  };
  Kind kind = Kind::replaced;
  Fd folder;         // the folder the name stands in (not for a descriptor)
  std::string name;  // the last name, in that folder
  bool exists = false;
  int descriptor = -1;
};

constexpr int linkLimit = 40;  // the kernel's own limit for one path

// Why a link is not followed; told in the error line as the reason.
std::string refusedLink;

// The kernel's rule for protected links: a link in a sticky folder that anyone may write to is
// followed only by its owner, or when it belongs to the folder's owner.
bool mayFollow(const struct stat& folder, const struct stat& link) {
  bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The folder's path as the kernel names it, "" when it cannot be told.
std::string pathOf(int fd) {
  char text[PATH_MAX];
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(self.c_str(), text, sizeof text);
  return n <= 0 ? std::string() : std::string(text, static_cast<std::size_t>(n));
}

bool allDigits(std::string_view text) {
  return !text.empty() && text.size() < 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the folder holds this process's open descriptors (/proc/PID/fd, or a thread's): its
// links are not names but the descriptors themselves.
bool isOwnDescriptorFolder(int folder) {
  struct statfs fs {};
  if (::fstatfs(folder, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC)
    return false;
  const std::string path = pathOf(folder);
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/";
  if (path.rfind(own, 0) != 0)
    return false;
  std::string_view rest = std::string_view(path).substr(own.size());
  if (rest == "fd")
    return true;
  if (rest.rfind("task/", 0) != 0)
    return false;
  rest.remove_prefix(5);
  std::size_t slash = rest.find('/');
  return slash != std::string_view::npos && allDigits(rest.substr(0, slash)) &&
         rest.substr(slash) == "/fd";
}

// The names of a path, in order; empty ones ("//") and "." are left out, as the kernel skips them.
void pushNames(std::string_view path, std::deque<std::string>& names) {
  std::deque<std::string> found;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos)
      slash = path.size();
    std::string_view name = path.substr(at, slash - at);
    if (!name.empty() && name != ".")
      found.emplace_back(name);
    at = slash + 1;
  }
  names.insert(names.begin(), found.begin(), found.end());
}

Fd openFolder(int at, const char* name, int extra = 0) {
  return Fd(::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | extra));
}

// Finds what the path names. False with errno set (EACCES with `refusedLink` for a link that is
// not followed) when nothing can be written there.
bool findTarget(const std::string& path, Target& target) {
  refusedLink.clear();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  std::deque<std::string> names;
  pushNames(path, names);
  Fd folder = openFolder(AT_FDCWD, path[0] == '/' ? "/" : ".");
  std::string walked = path[0] == '/' ? "" : ".";  // the folder's path as walked, for a message
  // A path that ends in a slash names a folder, whatever stands there.
  const bool namesFolder = path.back() == '/' || path.ends_with("/.") || path.ends_with("/..") ||
                           path == "." || path == "..";
  int hops = 0;
  while (folder.get() >= 0) {
    if (names.empty()) {
      errno = EISDIR;
      return false;
    }
    std::string name = std::move(names.front());
    names.pop_front();
    const bool last = names.empty();
    if (name == "..") {
      folder = openFolder(folder.get(), "..");
      walked += "/..";
      if (last) {
        errno = EISDIR;
        return false;
      }
      continue;
    }
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !last)
        return false;
      if (namesFolder) {
        errno = EISDIR;
        return false;
      }
      target.kind = Target::Kind::replaced;
      target.exists = false;
      target.folder = std::move(folder);
      target.name = name;
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++hops > linkLimit) {
        errno = ELOOP;
        return false;
      }
      struct stat here {};
      if (::fstat(folder.get(), &here) != 0)
        return false;
      if (!mayFollow(here, st)) {
        refusedLink = "the symbolic link " + walked + "/" + name +
                      " belongs to another user in a sticky folder that anyone may write to; "
                      "it is not followed";
        errno = EACCES;
        return false;
      }
      if (isOwnDescriptorFolder(folder.get()) && allDigits(name)) {
        if (!last) {
          // A folder open as a descriptor: the kernel knows which one it is.
          folder = openFolder(folder.get(), name.c_str());
          walked += "/" + name;
          continue;
        }
        target.kind = Target::Kind::descriptor;
        target.descriptor = std::stoi(name);
        return true;
      }
      // The size lstat gives is not always the text's (the links under /proc say 64).
      std::string text(std::max<std::size_t>(static_cast<std::size_t>(st.st_size), PATH_MAX) + 1,
                       '\0');
      ssize_t length = ::readlinkat(folder.get(), name.c_str(), text.data(), text.size());
      if (length < 0)
        return false;
      if (length == 0 || static_cast<std::size_t>(length) == text.size()) {
        errno = length == 0 ? ENOENT : ENAMETOOLONG;
        return false;
      }
      text.resize(static_cast<std::size_t>(length));
      pushNames(text, names);
      if (text[0] == '/') {
        folder = openFolder(AT_FDCWD, "/");
        walked.clear();
      }
      if (names.empty()) {  // a link to "/" or "."
        errno = EISDIR;
        return false;
      }
      continue;
    }
    if (!last) {
      if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
      }
      folder = openFolder(folder.get(), name.c_str(), O_NOFOLLOW);
      walked += "/" + name;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (namesFolder) {
      errno = ENOTDIR;
      return false;
    }
    target.kind = S_ISREG(st.st_mode) ? Target::Kind::replaced : Target::Kind::inPlace;
    target.exists = true;
    target.folder = std::move(folder);
    target.name = name;
    return true;
  }
  return false;
}

// A name for the new picture beside the target, as short as the target's may be long.
std::string shortName(int attempt) {
  return ".schnitt-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

// The new picture is made as a file without a name in the target's folder, so that the rename
// stays on one file system and nothing is left behind when the run stops half-way. Where the file
// system cannot make one, a short name of its own stands in, whatever the target's length.
int openTemporary(int folder, std::string& named) {
  named.clear();
  int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
    return fd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = shortName(attempt);
    fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0)
      named = name;
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

// Gives the unnamed file a name in the folder. False with errno set.
bool nameTemporary(int fd, int folder, const char* name) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0)
    return true;
  // Without /proc mounted: the descriptor itself, which the system allows only to the privileged.
  int error = errno;
  if (error == ENOENT && ::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0)
    return true;
  errno = error;
  return false;
}

// A folder marked append-only takes new names but gives none up: a name made there for the rename
// could never be taken away again, so a file that stands there is not replaced at all.
bool isAppendOnly(int folder) {
  Fd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  long flags = 0;
  return readable.get() >= 0 && ::ioctl(readable.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & FS_APPEND_FL) != 0;
}

// A file that is replaced keeps its owner and its permissions: a picture the user had made private
// stays private. The owner is kept where the system lets this process give it (as root, or to the
// process's own user), and is otherwise the process's, as for a new file. Set-user and set-group
// bits are not carried over, as the system drops them from a file that is written.
void keepOwnerAndMode(const Target& target, int fd) {
  struct stat st {};
  if (::fstatat(target.folder.get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return;
  [[maybe_unused]] int owned = ::fchown(fd, st.st_uid, st.st_gid);
  [[maybe_unused]] int moded = ::fchmod(fd, st.st_mode & 01777);
}

// A device or a FIFO is opened without waiting for a reader or a carrier (a FIFO that no one
// reads would hold the end of the run for ever) and written with blocking writes afterwards.
int openInPlace(const Target& target) {
  int fd = ::openat(target.folder.get(), target.name.c_str(),
                    O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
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

// One of the run's own descriptors is written through as it stands: a file opened for appending
// gets the picture after what it holds, at the offset the run shares with whoever opened it.
// Opening its name again would start a new file over it or at its beginning.
int openDescriptor(int descriptor) {
  int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0)
    return -1;
  if ((flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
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
    error = refusedLink.empty() ? std::strerror(errno) : refusedLink;
    return false;
  }
  const bool replaced = target.kind == Target::Kind::replaced;
  if (replaced && target.exists && isAppendOnly(target.folder.get())) {
    error = std::strerror(EPERM);
    return false;
  }
  std::string named;  // the temporary file's name, where it could not be made without one
  Sink sink;
  switch (target.kind) {
    case Target::Kind::replaced:
      sink.fd = openTemporary(target.folder.get(), named);
      break;
    case Target::Kind::inPlace:
      sink.fd = openInPlace(target);
      break;
    case Target::Kind::descriptor:
      sink.fd = openDescriptor(target.descriptor);
      break;
  }
  if (sink.fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  auto removeTemporary = [&] {
    if (!named.empty())
      ::unlinkat(target.folder.get(), named.c_str(), 0);
  };
  if (replaced)
    keepOwnerAndMode(target, sink.fd);
  // The descriptor stays open until the picture has a name: an unnamed file ends with it.
  Fd keep(replaced && named.empty() ? ::fcntl(sink.fd, F_DUPFD_CLOEXEC, 0) : -1);
  if (replaced && named.empty() && keep.get() < 0) {
    error = std::strerror(errno);
    ::close(sink.fd);
    return false;
  }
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
  if (!replaced)
    return true;
  if (named.empty()) {
    // A name not taken yet is given to the picture at once; one that is taken gets it through a
    // short name of the picture's own and the rename, which replaces the old file in one step.
    if (!target.exists && nameTemporary(keep.get(), target.folder.get(), target.name.c_str()))
      return true;
    if (!target.exists && errno != EEXIST) {
      error = std::strerror(errno);
      return false;
    }
    for (int attempt = 0; named.empty() && attempt < 100; ++attempt) {
      std::string name = shortName(attempt);
      if (nameTemporary(keep.get(), target.folder.get(), name.c_str()))
        named = name;
      else if (errno != EEXIST)
        break;
    }
    if (named.empty()) {
      error = std::strerror(errno);
      return false;
    }
  }
  if (::renameat(target.folder.get(), named.c_str(), target.folder.get(), target.name.c_str()) !=
      0) {
    error = std::strerror(errno);
    removeTemporary();
    return false;
  }
  return true;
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
