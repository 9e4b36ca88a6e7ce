// The operating system behind the plot channel: the two port names, files and standard output,
// opened by name for writing, and the run-time error codes their failures map onto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/io_codes.h"  // portWriteErrorCode and the other codes of a transfer

// What an open of the plot channel's name gave.
struct PortOpened {
  int fd = -1;                     // -1 when the open failed, or for a port with nothing attached
  bool device = false;             // the name is a character device (port, terminal, console)
  bool nothingAttached = false;    // a port whose default device is missing or cannot be opened
  int notAttachedCode = 0;         // then the run-time error code its first write reports
  bool emptyAtFirstWrite = false;  // a file behind a port name, kept as it is until written to
  int error = 0;                   // the run-time error code of a failed open, 0 on success
  std::string path;                // what was opened, as a message names it
};

// Opens a name for writing. "COM1" and "Lpt1" (any capitalisation) are the ports, behind
// SCHNITT_COM1 and SCHNITT_LPT1 (unset or empty: /dev/ttyS0 and /dev/lp0); an empty name is a
// duplicate of standard output; any other name is a path as it stands, created or emptied (mode
// 0666 less the umask). Every path is opened as openOutputStream opens it: a link of another user
// in a shared sticky folder is refused (access denied, 5), and a name of one of the run's own
// descriptors (/dev/stdout, /dev/fd/N) is that descriptor, written at its offset and never
// emptied. A file behind a port name is created but not emptied: a run that never writes to the
// port leaves it as it was, and portEmptyFile empties it before its first byte. A default port
// device that cannot be opened for any reason but a lack of descriptors has nothing attached: the
// open succeeds and the first write reports the open's code; an open a signal interrupted is
// tried again. A FIFO or a device is opened without waiting for a reader or a carrier and left
// non-blocking: portWrite waits for it.
PortOpened portOpen(std::string_view name);

// Empties the file opened for a port name, before its first byte: 0, or the run-time error code.
int portEmptyFile(int fd);

// Writes all bytes, or reports why not: 0 on success, else the run-time error code. A file that
// stores fewer bytes than asked is full (101); a device is not retried on a fault. A device (or a
// FIFO) that takes no more for now is waited for as long as it takes, as a plotter drawing slowly
// or out of paper must be; after two seconds of waiting, one line on standard error says so
// ("waiting for the plotter on PATH", once for each path), and nothing more when it goes on.
int portWrite(int fd, bool device, const std::uint8_t* data, std::size_t size,
              std::string_view path = "the plot channel");

// Closes what portOpen opened: 0, or the run-time error code of a close that lost data.
int portClose(int fd, bool device);

// The run-time error code of a write to a port with nothing attached.
inline constexpr int portNotReady = iocode::portNotReady;
