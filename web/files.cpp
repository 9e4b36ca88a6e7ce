// The module's files in its own memory, below the C library: the descriptor calls the page's run
// makes (emscripten's C library sends them to the glue's file system otherwise, a good part of the
// glue and of its start-up) and the whole files of platform/runtime/output_file.h. Descriptor 0 is
// standard input at its end, as /dev/null; 1 and 2 keep what is written on them until taken; a
// file is a name and its bytes. There are no folders, links, owners or modes: the run names only
// files of the entry's own (the plot file, the exported picture), and a name is a name.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wasi/api.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/output_file.h"
#include "web/files.h"

namespace {

using Bytes = std::shared_ptr<std::string>;

// What a descriptor stands for, shared by its duplicates (their offset too, as POSIX has it).
struct Description {
  enum class Kind { input, output, errors, null, file } kind;
  // Null for the input and null kinds, so code that reads through it must rule those out first.
  // For a file it is the same string that named() holds, so every open of one name sees the
  // others' writes.
  Bytes bytes;  // the file's, or the standard output's or error's kept text
  // May lie past the end of the bytes: a seek there is accepted, reads then give nothing and a
  // write fills the gap with zeros.
  std::size_t offset = 0;
  int flags = O_RDWR;  // the open's access mode and status flags
};
using Entry = std::shared_ptr<Description>;

// The map is allocated once and never destroyed, so calls made while the program exits still find
// it. Erasing a name drops only the map's share of the bytes; open descriptors keep theirs.
std::map<std::string, Bytes>& named() {
  static auto& files = *new std::map<std::string, Bytes>;
  return files;
}

// Any kind other than output gets the error text, so callers must pass only output or errors.
Bytes& kept(Description::Kind kind) {
  static Bytes& output = *new Bytes(std::make_shared<std::string>());
  static Bytes& errors = *new Bytes(std::make_shared<std::string>());
  return kind == Description::Kind::output ? output : errors;
}

// The index is the descriptor number, and an empty entry is a free number. The first three entries
// must stay in this order to be descriptors 0, 1 and 2.
std::vector<Entry>& table() {
  static auto& entries = *new std::vector<Entry>{
      std::make_shared<Description>(Description{Description::Kind::input, nullptr, 0, O_RDONLY}),
      std::make_shared<Description>(
          Description{Description::Kind::output, kept(Description::Kind::output), 0, O_WRONLY}),
      std::make_shared<Description>(
          Description{Description::Kind::errors, kept(Description::Kind::errors), 0, O_WRONLY}),
  };
  return entries;
}

// Gives null for a number that is negative, beyond the table or closed, which callers turn into a
// bad-descriptor error. The pointer is borrowed: it holds only while some descriptor still shares
// the description.
Description* described(long fd) {
  std::vector<Entry>& entries = table();
  if (fd < 0 || static_cast<std::size_t>(fd) >= entries.size())
    return nullptr;
  return entries[static_cast<std::size_t>(fd)].get();
}

// The lowest free descriptor from `from` on.
long place(Entry entry, long from = 0) {
  // The entry comes in by value, so growing the table here cannot invalidate it even when the
  // caller passed an element of that same table.
  std::vector<Entry>& entries = table();
  for (auto fd = static_cast<std::size_t>(from < 0 ? 0 : from);; ++fd) {
    // Growing by need means the search always ends. With 0, 1 and 2 in use and `from` 10, the
    // table grows to 11 entries, 10 is returned, and 3 to 9 stay free for later calls.
    if (fd >= entries.size())
      entries.resize(fd + 1);
    if (!entries[fd]) {
      entries[fd] = std::move(entry);
      return static_cast<long>(fd);
    }
  }
}

bool writable(const Description& d) {
  return (d.flags & O_ACCMODE) != O_RDONLY;
}

// Returns the new descriptor, or a negated errno as the __syscall_ functions must hand back. Each
// open makes its own description, so two opens of one name share bytes but not offsets.
long openPath(const char* path, long flags) {
  const std::string name(path);
  if (name == "/dev/null")
    return place(std::make_shared<Description>(
        Description{Description::Kind::null, nullptr, 0, static_cast<int>(flags)}));
  // There are no folders, so asking for one fails whether or not the name exists.
  if ((flags & O_DIRECTORY) != 0)
    return -ENOTDIR;
  auto& files = named();
  auto found = files.find(name);
  if (found == files.end()) {
    if ((flags & O_CREAT) == 0)
      return -ENOENT;
    found = files.emplace(name, std::make_shared<std::string>()).first;
  } else if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
    return -EEXIST;
  }
  auto d = std::make_shared<Description>(
      Description{Description::Kind::file, found->second, 0, static_cast<int>(flags)});
  // Clears the shared string in place, so descriptors already open on this name see the file
  // become empty too. A read-only open leaves the bytes alone despite O_TRUNC.
  if ((flags & O_TRUNC) != 0 && writable(*d))
    d->bytes->clear();
  return place(std::move(d));
}

void describe(const Description& d, struct stat& st) {
  std::memset(&st, 0, sizeof st);
  const bool device = d.kind == Description::Kind::input || d.kind == Description::Kind::null;
  // Standard output and error count as regular files here, in keeping with the file type that
  // __wasi_fd_fdstat_get reports.
  st.st_mode = device ? S_IFCHR | 0666 : S_IFREG | 0600;
  st.st_nlink = 1;
  st.st_blksize = 4096;
  // Only a named file reports its length; the kept output and error text show a size of 0.
  if (d.bytes && d.kind == Description::Kind::file)
    st.st_size = static_cast<off_t>(d.bytes->size());
}

long statPath(const char* path, long buf) {
  auto* st = reinterpret_cast<struct stat*>(buf);
  const std::string name(path);
  if (name == "/dev/null") {
    describe(Description{Description::Kind::null, nullptr, 0, O_RDWR}, *st);
    return 0;
  }
  const auto found = named().find(name);
  if (found == named().end())
    return -ENOENT;
  describe(Description{Description::Kind::file, found->second, 0, O_RDWR}, *st);
  return 0;
}

std::string take(Description::Kind kind) {
  // Text may still sit in stdio's buffers; flushing sends it through __wasi_fd_write into the kept
  // string before that is emptied.
  std::fflush(nullptr);
  std::string text;
  // Swaps the contents, not the pointer: descriptors 1 and 2 hold this same string and must go on
  // writing into it.
  text.swap(*kept(kind));
  return text;
}

}  // namespace

std::string takeStandardOutput() {
  return take(Description::Kind::output);
}

std::string takeStandardError() {
  return take(Description::Kind::errors);
}

std::string fileContents(const std::string& path) {
  const auto found = named().find(path);
  return found == named().end() ? std::string() : *found->second;
}

void removeFile(const std::string& path) {
  named().erase(path);
}

// -- The whole files of output_file.h: made in memory, given their name when whole ----------------

bool writeOutputFile(const std::string& path, const OutputFill& fill, std::string& error) {
  char* data = nullptr;
  std::size_t size = 0;
  // The stream's buffer is allocated by the C library and grows as `fill` writes; it is ours to
  // free once the stream is closed.
  std::FILE* stream = ::open_memstream(&data, &size);
  if (stream == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  const bool filled = fill(stream, error);
  // Closing must come before `data` and `size` are used, as only a flush or close brings them up
  // to date. If `fill` failed, nothing is stored and an earlier file of that name stays as it was.
  std::fclose(stream);
  if (filled)
    named()[path] = std::make_shared<std::string>(data, size);
  std::free(data);
  return filled;
}

bool writeOutputFile(const std::string& path, std::string_view bytes, std::string& error) {
  (void)error;
  // Puts a new string under the name instead of changing the old one, so a descriptor opened
  // earlier keeps reading the old bytes.
  named()[path] = std::make_shared<std::string>(bytes);
  return true;
}

OutputStream openOutputStream(const std::string& path, const OutputOpen& how) {
  OutputStream opened;
  // Without `truncate` an existing file keeps its bytes and writing starts at offset 0, over them.
  const long fd = openPath(path.c_str(), O_WRONLY | O_CLOEXEC | (how.create ? O_CREAT : 0) |
                                             (how.truncate ? O_TRUNC : 0));
  if (fd < 0)
    opened.error = static_cast<int>(-fd);
  else
    opened.fd = static_cast<int>(fd);
  return opened;
}

std::string outputFailure(const OutputStream& opened) {
  // A refusal already put in words goes before the text of the errno value.
  return opened.refused.empty() ? std::strerror(opened.error) : opened.refused;
}

// -- The C library's calls ------------------------------------------------------------------------

extern "C" {

__wasi_errno_t __wasi_fd_write(__wasi_fd_t fd, const __wasi_ciovec_t* iovs, size_t count,
                               __wasi_size_t* written) {
  // Passing the writable test also means `bytes` is set for every kind but null: standard input,
  // the other kind without bytes, is read-only and F_SETFL cannot change that.
  Description* d = described(fd);
  if (d == nullptr || !writable(*d))
    return __WASI_ERRNO_BADF;
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto* data = reinterpret_cast<const char*>(iovs[i].buf);
    const std::size_t size = iovs[i].buf_len;
    total += size;
    if (d->kind == Description::Kind::null)
      continue;
    std::string& bytes = *d->bytes;
    // Standard output and error always write at the current end, because take() empties their
    // string without touching the offset. After 10 bytes were written and taken, a stale offset of
    // 10 would put 10 zero bytes before the next text.
    if (d->kind != Description::Kind::file || (d->flags & O_APPEND) != 0)
      d->offset = bytes.size();
    // Overwrites what is there and extends only as needed: 4 bytes at offset 3 of a 5-byte file
    // make it 7 long. An offset past the end leaves zeros between.
    if (d->offset + size > bytes.size())
      bytes.resize(d->offset + size);
    bytes.replace(d->offset, size, data, size);
    d->offset += size;
  }
  *written = static_cast<__wasi_size_t>(total);
  return 0;
}

__wasi_errno_t __wasi_fd_read(__wasi_fd_t fd, const __wasi_iovec_t* iovs, size_t count,
                              __wasi_size_t* read) {
  Description* d = described(fd);
  if (d == nullptr || (d->flags & O_ACCMODE) == O_WRONLY)
    return __WASI_ERRNO_BADF;
  std::size_t total = 0;
  if (d->kind == Description::Kind::file) {
    const std::string& bytes = *d->bytes;
    // The offset test also guards the subtraction below, which would wrap round to a huge count if
    // a seek or a truncation had left the offset past the end.
    for (std::size_t i = 0; i < count && d->offset < bytes.size(); ++i) {
      const std::size_t n = std::min<std::size_t>(iovs[i].buf_len, bytes.size() - d->offset);
      std::memcpy(iovs[i].buf, bytes.data() + d->offset, n);
      d->offset += n;
      total += n;
    }
  }
  *read = static_cast<__wasi_size_t>(total);  // standard input and /dev/null: at their end
  return 0;
}

__wasi_errno_t __wasi_fd_seek(__wasi_fd_t fd, __wasi_filedelta_t offset, __wasi_whence_t whence,
                              __wasi_filesize_t* at) {
  Description* d = described(fd);
  if (d == nullptr)
    return __WASI_ERRNO_BADF;
  if (d->kind != Description::Kind::file)
    return __WASI_ERRNO_SPIPE;
  // Anything but SET and CUR counts from the end: in a 5-byte file an offset of -2 from there
  // gives 3. Only a result below 0 is refused.
  const auto base = static_cast<std::int64_t>(whence == __WASI_WHENCE_SET   ? 0
                                              : whence == __WASI_WHENCE_CUR ? d->offset
                                                                            : d->bytes->size());
  if (base + offset < 0)
    return __WASI_ERRNO_INVAL;
  d->offset = static_cast<std::size_t>(base + offset);
  *at = d->offset;
  return 0;
}

__wasi_errno_t __wasi_fd_close(__wasi_fd_t fd) {
  if (described(fd) == nullptr)
    return __WASI_ERRNO_BADF;
  // Empties the slot without removing it, since erasing would renumber the later descriptors.
  // Duplicates keep the description alive, and a named file keeps its bytes.
  table()[fd].reset();
  return 0;
}

__wasi_errno_t __wasi_fd_fdstat_get(__wasi_fd_t fd, __wasi_fdstat_t* stat) {
  Description* d = described(fd);
  if (d == nullptr)
    return __WASI_ERRNO_BADF;
  std::memset(stat, 0, sizeof *stat);
  // No terminal among them: emscripten's C library takes every character device for one.
  stat->fs_filetype = __WASI_FILETYPE_REGULAR_FILE;
  return 0;
}

long __syscall_openat(long dirfd, long path, long flags, ...) {
  (void)dirfd;  // a name is the whole name
  return openPath(reinterpret_cast<const char*>(path), flags);
}

long __syscall_open(long path, long flags, ...) {
  return openPath(reinterpret_cast<const char*>(path), flags);
}

long __syscall_dup(long fd) {
  if (described(fd) == nullptr)
    return -EBADF;
  // The duplicate shares the description itself, so reading or seeking through one moves the
  // other.
  return place(table()[static_cast<std::size_t>(fd)]);
}

long __syscall_dup3(long fd, long to, long flags) {
  (void)flags;
  if (described(fd) == nullptr || to < 0)
    return -EBADF;
  if (fd == to)
    return -EINVAL;
  std::vector<Entry>& entries = table();
  // Growth comes before either element is referred to, as it may move the table's storage. What
  // `to` stood for before is closed by the assignment.
  if (static_cast<std::size_t>(to) >= entries.size())
    entries.resize(static_cast<std::size_t>(to) + 1);
  entries[static_cast<std::size_t>(to)] = entries[static_cast<std::size_t>(fd)];
  return to;
}

long __syscall_fcntl64(long fd, long cmd, ...) {
  Description* d = described(fd);
  if (d == nullptr)
    return -EBADF;
  va_list args;
  va_start(args, cmd);
  // The extra argument is read only for the commands that carry one; reading it for others would
  // fetch a value the caller need not have passed.
  const long arg =
      cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC || cmd == F_SETFL ? va_arg(args, int) : 0;
  va_end(args);
  switch (cmd) {
    case F_DUPFD:
    case F_DUPFD_CLOEXEC:
      return place(table()[static_cast<std::size_t>(fd)], arg);
    // No close-on-exec mark is kept: setting it succeeds without effect and asking for it gives 0.
    case F_GETFD:
    case F_SETFD:
      return 0;
    case F_GETFL:
      return d->flags;
    case F_SETFL:
      // The access mode stays as opened and only the other flags change, so a read-only descriptor
      // cannot become writable. Duplicates see the change, as they share the description.
      d->flags = (d->flags & O_ACCMODE) | (static_cast<int>(arg) & ~O_ACCMODE);
      return 0;
    default:
      return -EINVAL;
  }
}

long __syscall_ioctl(long fd, long request, ...) {
  (void)request;
  // ENOTTY for every open descriptor tells the C library that none is a terminal.
  return described(fd) == nullptr ? -EBADF : -ENOTTY;
}

long __syscall_fstat64(long fd, long buf) {
  Description* d = described(fd);
  if (d == nullptr)
    return -EBADF;
  describe(*d, *reinterpret_cast<struct stat*>(buf));
  return 0;
}

long __syscall_stat64(long path, long buf) {
  return statPath(reinterpret_cast<const char*>(path), buf);
}

long __syscall_lstat64(long path, long buf) {
  return statPath(reinterpret_cast<const char*>(path), buf);
}

long __syscall_fstatat64(long dirfd, long path, long buf, long flags) {
  (void)dirfd;
  (void)flags;
  return statPath(reinterpret_cast<const char*>(path), buf);
}

long __syscall_ftruncate64(long fd, long low, long high) {
  Description* d = described(fd);
  if (d == nullptr || !writable(*d))
    return -EBADF;
  if (d->kind != Description::Kind::file)
    return -EINVAL;
  // The length comes as two 32-bit halves. Each goes through an unsigned 32-bit type first,
  // otherwise a low half with its top bit set would be sign-extended over the high one. Growth
  // adds zeros, and the offset stays where it was.
  d->bytes->resize(static_cast<std::size_t>(
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
      static_cast<std::uint32_t>(low)));
  return 0;
}

long __syscall_unlinkat(long dirfd, long path, long flags) {
  (void)dirfd;
  (void)flags;
  // Only the name goes; descriptors open on the file can still read and write its bytes until they
  // are closed.
  return named().erase(reinterpret_cast<const char*>(path)) != 0 ? 0 : -ENOENT;
}

long __syscall_unlink(long path) {
  return __syscall_unlinkat(AT_FDCWD, path, 0);
}

// Every descriptor is ready at once: input is at its end, output is taken whole.
long __syscall_poll(long fds, long count, long timeout) {
  (void)timeout;
  auto* polled = reinterpret_cast<struct pollfd*>(fds);
  long ready = 0;
  for (long i = 0; i < count; ++i) {
    pollfd& p = polled[i];
    // Answers only what was asked: events of POLLIN alone give POLLIN back, while a request with
    // none of the four bits gives 0 and is not counted. A closed descriptor gives POLLNVAL and
    // does count.
    p.revents = described(p.fd) == nullptr
                    ? POLLNVAL
                    : static_cast<short>(p.events & (POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM));
    if (p.revents != 0)
      ++ready;
  }
  return ready;
}

// No pipes: the terminal's wake-up does without one.
long __syscall_pipe(long fds) {
  (void)fds;
  return -ENOSYS;
}

}  // extern "C"
