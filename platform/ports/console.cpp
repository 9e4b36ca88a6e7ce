// The text console: standard output written straight through, lines read from standard input.
#include "platform/ports/console.h"

#include <errno.h>
#include <unistd.h>

#include <string>

#include "platform/keys/terminal.h"
#include "platform/runtime/io_codes.h"  // portWriteErrorCode, portIsDevice
#include "platform/runtime/runtime.h"

namespace {

// Standard output or input counts as a device when it is a character device (a terminal,
// /dev/null, /dev/full, a port) and as a file otherwise (a file, a pipe, a socket). A failed write
// has the codes of a plot channel's write (portWriteErrorCode); a failed read is 100 on a file and
// 162 on a device.

// Written in one go as far as the system takes it; a transfer that stops short ends the run.
void writeStdout(std::string_view text) {
  if (int error = writeAll(STDOUT_FILENO, text.data(), text.size()))
    runError(portWriteErrorCode(error, portIsDevice(STDOUT_FILENO)));
}

}  // namespace

void consoleStart() {
  inputIsTerminal();
}

void conClear() {
  fpuWait();
  if (::isatty(STDOUT_FILENO))
    writeStdout("\x1b[H\x1b[2J");  // cursor home, then the whole screen cleared
}

void conWrite(std::string_view text) {
  fpuWait();
  writeStdout(text);
}

void conWriteLine(std::string_view text) {
  fpuWait();
  std::string line(text);
  line += '\n';
  writeStdout(line);
}

void conReadLine(String255& line) {
  fpuWait();
  terminalCooked();  // typed with echo and the terminal's own line editing
  // One more than fits, to tell a CR that ends the line from one that is the 256th character.
  constexpr std::size_t kept = String255::capacity + 1;
  std::string text;
  std::size_t length = 0;  // characters of the line, its CR LF or LF not counted
  bool lastWasCr = false;
  for (;;) {
    int c = inputNext(-1);
    if (c == inputFailed)
      runError(inputIsDevice() ? iocode::generalFailure : iocode::diskReadError);
    if (c == inputEnd || c == '\n')
      break;
    if (text.size() < kept)
      text += static_cast<char>(c);
    ++length;
    lastWasCr = c == '\r';
  }
  if (lastWasCr)
    --length;
  line = std::string_view(text).substr(0, std::min(length, String255::capacity));
}
