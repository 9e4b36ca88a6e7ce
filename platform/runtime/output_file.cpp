// Files written for the user at a path: the walk of the path and the two ways of writing there.
#include "platform/runtime/output_file.h"

#include <fcntl.h>
#if defined(__EMSCRIPTEN__)
// The page's module writes into its own file system in memory, which has no /proc and no flags
// on its folders (and ends the module at an ioctl it does not know).
constexpr unsigned long PROC_SUPER_MAGIC = 0x9fa0;
#else
#include <linux/fs.h>       // FS_IOC_GETFLAGS, FS_APPEND_FL: a folder that gives up no name
#include <linux/magic.h>    // PROC_SUPER_MAGIC: the file system of the run's own descriptors
#include <linux/openat2.h>  // RESOLVE_NO_SYMLINKS: the folders of a path without links at once
#include <sys/syscall.h>
#endif
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>  // fstatfs
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>  // PATH_MAX
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>
#include <utility>

#include "platform/runtime/runtime.h"  // writeAll

namespace {

// The path is walked one name at a time from folder descriptors, as the kernel walks it for an
// open, so that what is checked is what is written: a folder swapped for a link meanwhile is not
// followed blindly. Each symbolic link on the way is followed only where the kernel's rule for
// protected links allows it, whether or not the kernel has that rule switched on: a run as root
// must not write where a link another user planted in /tmp points.

// A descriptor that closes itself; AT_FDCWD stands for the working folder and is never closed.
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

// The folder that holds the path's last name, in one call, when no name on the way to it is a link
// or ".." (most paths): the kernel refuses every link on the way (RESOLVE_NO_SYMLINKS), and then
// its walk is the one below, name by name, without a link to follow. The folder's path as walked
// goes to `walked`. An invalid descriptor otherwise (a link on the way, a folder missing, a kernel
// without the call): the walk below then goes name by name and says why where it fails.
Fd openFoldersWithoutLinks(const std::string& path, const std::deque<std::string>& names,
                           std::string& walked) {
#if defined(SYS_openat2) && !defined(__EMSCRIPTEN__)
  if (names.size() < 2)
    return Fd();
  std::string folders = path[0] == '/' ? "" : ".";
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (names[i] == "..")
      return Fd();
    folders += "/" + names[i];
  }
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const int saved = errno;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, folders.c_str(), &how, sizeof how);
  errno = saved;
  if (fd < 0)
    return Fd();
  walked = std::move(folders);
  return Fd(static_cast<int>(fd));
#else
  (void)path;
  (void)names;
  (void)walked;
  return Fd();
#endif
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
  // A relative path starts from the working folder as the kernel's own name for it, so that a
  // plain name beside the run costs no descriptor more than the file's own; it is opened for real
  // only where the walk has to look at it (a link in it).
  std::string walked = path[0] == '/' ? "" : ".";  // the folder's path as walked, for a message
  Fd folder = openFoldersWithoutLinks(path, names, walked);
  if (folder.get() >= 0)
    names.erase(names.begin(), names.end() - 1);  // only the last name is left to look at
  else
    folder = path[0] == '/' ? openFolder(AT_FDCWD, "/") : Fd(AT_FDCWD);
  // A path that ends in a slash names a folder, whatever stands there.
  const bool namesFolder = path.back() == '/' || path.ends_with("/.") || path.ends_with("/..") ||
                           path == "." || path == "..";
  int hops = 0;
  while (folder.get() >= 0 || folder.get() == AT_FDCWD) {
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
      if (folder.get() == AT_FDCWD)
        folder = openFolder(AT_FDCWD, ".");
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

// A folder marked append-only takes new names but gives none up: a name made there for the rename
// could never be taken away again, so a file that stands there is not replaced at all.
bool isAppendOnly(int folder) {
#if defined(__EMSCRIPTEN__)
  (void)folder;
  return false;
#else
  Fd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  long flags = 0;
  return readable.get() >= 0 && ::ioctl(readable.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & FS_APPEND_FL) != 0;
#endif
}

// A name for the new file beside the target, as short as the target's may be long.
std::string shortName(int attempt) {
  return ".schnitt-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

// The new file is made without a name in the target's folder, so that the rename
// stays on one file system and nothing is left behind when the run stops half-way. Where the file
// system cannot make one, a short name of its own stands in, whatever the target's length; but not
// in a folder marked append-only, where that name could be neither renamed nor removed: there
// nothing is made, and `appendOnly` says so.
int openTemporary(int folder, std::string& named, bool& appendOnly) {
  named.clear();
  appendOnly = false;
  int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
    return fd;
  if (isAppendOnly(folder)) {
    appendOnly = true;
    errno = EPERM;
    return -1;
  }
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

// A new file in an append-only folder where no file can be made without a name: its bytes are all
// made first, in memory, and only then is the name made and written, so a failure of the fill
// leaves nothing. A write that fails afterwards (a full disk) leaves the name, emptied, as the
// folder keeps every name it is given.
bool writeAtItsName(const Target& target, const OutputFill& fill, std::string& error) {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* memory = ::open_memstream(&bytes, &size);
  if (memory == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  std::string fillError;
  const bool filled = fill(memory, fillError);
  const bool closed = std::fclose(memory) == 0;
  const std::string contents = filled && closed ? std::string(bytes, size) : std::string();
  std::free(bytes);
  if (!filled || !closed) {
    error = !filled ? fillError : std::strerror(ENOMEM);
    return false;
  }
  Fd fd(::openat(target.folder.get(), target.name.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    error = std::strerror(errno);
    return false;
  }
  int failed = writeAll(fd.get(), contents.data(), contents.size());
  if (failed == 0 && ::close(fd.release()) != 0 && errno != EINTR)
    failed = errno;
  if (failed != 0) {
    if (fd.get() >= 0) [[maybe_unused]]
      int emptied = ::ftruncate(fd.get(), 0);
    error = std::strerror(failed);
    return false;
  }
  return true;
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

// A file that is replaced keeps its owner and its permissions: a file the user had made private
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
// Blocking again after an open with O_NONBLOCK. F_SETFL sets only the status flags (O_APPEND,
// O_NONBLOCK and a few more): the open's own flags without O_NONBLOCK are those it leaves.
int blockingAgain(int fd, int openFlags) {
  return ::fcntl(fd, F_SETFL, openFlags & ~O_NONBLOCK);
}

int openInPlace(const Target& target, bool blocking = true) {
  constexpr int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  int fd = ::openat(target.folder.get(), target.name.c_str(), flags);
  if (fd < 0 || !blocking)
    return fd;
  if (blockingAgain(fd, flags) < 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// One of the run's own descriptors is written through as it stands: a file opened for appending
// gets the bytes after what it holds, at the offset the run shares with whoever opened it.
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

// The stream the fill writes to: every byte goes to the descriptor here, so the system's own
// reason for a failed write (ENOSPC, EFBIG, EIO, EPIPE) is kept rather than the fill's.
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

bool writeOutputFile(const std::string& path, const OutputFill& fill, std::string& error) {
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
  bool appendOnly = false;
  Sink sink;
  switch (target.kind) {
    case Target::Kind::replaced:
      sink.fd = openTemporary(target.folder.get(), named, appendOnly);
      if (appendOnly)
        return writeAtItsName(target, fill, error);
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
  // The descriptor stays open until the file has a name: an unnamed file ends with it.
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

  std::string fillError;
  bool filled = fill(file, fillError);
  // The last buffered bytes are written only here: a full disk may show at the flush or the close.
  bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  bool closed = std::fclose(file) == 0;

  if (sink.error != 0 || !filled || !flushed || !closed) {
    error = sink.error != 0 ? std::strerror(sink.error) : !filled ? fillError : std::strerror(EIO);
    removeTemporary();
    return false;
  }
  if (!replaced)
    return true;
  if (named.empty()) {
    // A name not taken yet is given to the file at once; one that is taken gets it through a
    // short name of the file's own and the rename, which replaces the old file in one step.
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

bool writeOutputFile(const std::string& path, std::string_view bytes, std::string& error) {
  return writeOutputFile(
      path,
      [bytes](std::FILE* stream, std::string& why) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size())
          return true;
        why = std::strerror(EIO);
        return false;
      },
      error);
}

OutputStream openOutputStream(const std::string& path, const OutputOpen& how) {
  OutputStream opened;
  Target target;
  if (!findTarget(path, target)) {
    opened.error = errno;
    opened.refused = refusedLink;
    return opened;
  }
  switch (target.kind) {
    case Target::Kind::descriptor:
      opened.kind = OutputKind::descriptor;
      opened.fd = openDescriptor(target.descriptor);
      break;
    case Target::Kind::inPlace:
      opened.kind = OutputKind::inPlace;
      opened.fd = openInPlace(target, how.blocking);
      break;
    case Target::Kind::replaced: {
      // In place, by its name in the folder that was walked: a link put there meanwhile is not
      // followed (ELOOP), and a FIFO put there is not waited for.
      opened.kind = OutputKind::file;
      int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
      if (!target.exists) {
        if (!how.create) {
          opened.error = ENOENT;
          return opened;
        }
        flags |= O_CREAT | O_EXCL;
      } else if (how.truncate) {
        flags |= O_TRUNC;
      }
      Fd fd(::openat(target.folder.get(), target.name.c_str(), flags, 0666));
      struct stat st {};
      if (fd.get() >= 0 && ::fstat(fd.get(), &st) != 0)
        fd.reset();
      if (fd.get() >= 0 && !S_ISREG(st.st_mode))
        opened.kind = OutputKind::inPlace;
      if (fd.get() >= 0 && (opened.kind == OutputKind::file || how.blocking) &&
          blockingAgain(fd.get(), flags) < 0)
        fd.reset();
      if (opened.kind == OutputKind::file)
        opened.size = st.st_size;
      opened.fd = fd.release();
      break;
    }
  }
  if (opened.fd < 0)
    opened.error = errno;
  return opened;
}

std::string outputFailure(const OutputStream& opened) {
  return opened.refused.empty() ? std::string(std::strerror(opened.error)) : opened.refused;
}
