// The run-time error codes of a transfer on a file or a device (an open, a write, a read, a
// close): the one table of them for every channel of the run, the plot channel, the console and
// the terminal alike.
#pragma once

namespace iocode {
constexpr int pathNotFound = 3;
constexpr int tooManyOpenFiles = 4;
constexpr int accessDenied = 5;
constexpr int diskReadError = 100;  // a failed read of a file or a pipe
constexpr int diskFull = 101;       // a file that took fewer bytes than it was given
constexpr int portNotReady = 152;   // a device with nothing attached
constexpr int outOfPaper = 159;
constexpr int writeFault = 160;
constexpr int generalFailure = 162;  // a device that failed otherwise, a read or a write
}  // namespace iocode

// The codes for an errno of an open and of a write (or a close). A write to a file is 101
// whatever the errno.
int portOpenErrorCode(int err, bool device);
int portWriteErrorCode(int err, bool device);

// True when the descriptor is a character device (a port, a terminal, /dev/null): its failures
// take the device codes above. Changes nothing.
bool portIsDevice(int fd);
