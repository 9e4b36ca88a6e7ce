// Files the run writes for its user at a path the user names: a picture of the screen, an exported
// drawing, the plot channel. One set of rules for all of them, so that a path means the same thing
// to each, and a run as root never writes where another user's link points.
//
// The rules, for every call below:
//  - The path is walked one name at a time from folder descriptors, as the kernel walks it, so
//    what is checked is what is written.
//  - A symbolic link, at the end or on the way, is followed only as the kernel's rule for
//    protected links allows, whether or not the kernel has that rule switched on: a link in a
//    sticky folder that anyone may write to is followed only when it is the runner's own or the
//    folder owner's. A link that is followed is left standing; its target is what gets written.
//  - A name of one of the run's own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
//    /proc/self/fd/N, /proc/PID/fd/N) is written through that descriptor as it stands, at its
//    offset: `--x=/dev/stdout >>log` adds to the log and never empties it.
//  - A device, a FIFO or a socket is opened in place (without waiting for a reader or a carrier)
//    and never replaced.
//  - Every failure comes back with the system's own reason (strerror's text), or, for a link that
//    is not followed, a sentence that names the link.
#pragma once

#include <sys/types.h>  // off_t

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// -- A whole file ---------------------------------------------------------------------------------
// What fills a whole file: writes the contents to `stream` and returns true, or returns false with
// its own reason in `error` (an encoder's message). It must not close the stream.
using OutputFill = std::function<bool(std::FILE* stream, std::string& error)>;

// Writes a whole file at `path`. A regular file, or a name not taken yet, is replaced by a new
// file made in the same folder without a name (or, where the file system cannot make one, under a
// short name of its own) and given the path's name only when it is whole: a reader finds the old
// file or the whole new one, never half, and no other name is left behind, on success or failure.
// A replaced file keeps its owner (where the system lets this process give it) and its mode. In a
// folder marked append-only an existing file is not replaced (EPERM's reason); a new name is
// written (where the file system has no files without a name, the contents are made in memory
// first and then written at the name itself, no other name being made there). A descriptor, a
// device or a FIFO gets the bytes in place, as they come.
//
// True when every byte is written and stored. False with the reason in `error`: a failed write's
// (ENOSPC, EFBIG, EIO, EPIPE) before the fill's own, then the fill's. Nothing but the fill's bytes
// is written; the fill is not called when the path is refused before anything is opened.
bool writeOutputFile(const std::string& path, const OutputFill& fill, std::string& error);

// The same with the contents at hand.
bool writeOutputFile(const std::string& path, std::string_view bytes, std::string& error);

// -- A stream -------------------------------------------------------------------------------------
// For output written as it comes (the plot channel): the file at the path opened in place.

enum class OutputKind {
  file,        // a regular file (or a new one): opened in place, not replaced
  inPlace,     // a device, a FIFO: opened without waiting; see OutputOpen::blocking
  descriptor,  // a duplicate of one of the run's own descriptors (never truncated)
};

struct OutputOpen {
  bool create = true;     // a missing name is made as a regular file, mode 0666 less the umask
  bool truncate = false;  // a regular file is emptied at the open (never a descriptor's file)
  bool blocking = true;   // false: a device or a FIFO stays non-blocking after its open
};

struct OutputStream {
  int fd = -1;  // close-on-exec, write-only; -1 on failure
  OutputKind kind = OutputKind::file;
  int error = 0;        // the errno of a failure: EACCES for a link that is not followed
  std::string refused;  // then the sentence that says which link, else empty
  off_t size = 0;       // a regular file's size once opened (emptied, if asked), else 0
  bool ok() const { return fd >= 0; }
};

// Opens the path for writing by the rules above. A socket fails with ENXIO, a folder with EISDIR,
// a missing name without `create` with ENOENT, a descriptor open only for reading with EBADF.
OutputStream openOutputStream(const std::string& path, const OutputOpen& how);

// The reason of a failed open as a message tells it: the refusal's sentence, or strerror's text.
std::string outputFailure(const OutputStream& opened);
