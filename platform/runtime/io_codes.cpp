// The run-time error codes of a transfer.
#include "platform/runtime/io_codes.h"

#include <sys/stat.h>

#include <cerrno>

int portOpenErrorCode(int err, bool device) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return iocode::pathNotFound;
    case EMFILE:
    case ENFILE:
      return iocode::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return iocode::accessDenied;
    case ENXIO:
    case ENODEV:
    case EIO:
      return iocode::portNotReady;  // only a device (or a FIFO without a reader) answers so
    default:
      return device ? iocode::generalFailure : iocode::accessDenied;
  }
}

bool portIsDevice(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

int portWriteErrorCode(int err, bool device) {
  if (!device)
    return iocode::diskFull;  // a file that takes fewer bytes than asked has lost them
  switch (err) {
    case EAGAIN:
    case EBUSY:
    case ENXIO:
    case ENODEV:
      return iocode::portNotReady;
    case ENOSPC:
      return iocode::outOfPaper;
    case EIO:
    case EPIPE:
      return iocode::writeFault;
    default:
      return iocode::generalFailure;
  }
}
