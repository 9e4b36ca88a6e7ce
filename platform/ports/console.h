// The text console: standard output and standard input, each call followed by its I/O check. A
// failed check ends the run: a write with the code of platform/ports/port.h's table, a read with
// 100 on a file or a pipe and 162 on a device.
#pragma once

#include <string_view>

#include "platform/runtime/text.h"

void consoleStart();                       // the console layer of the platform start-up
void conClear();                           // clears a terminal, cursor home; nothing otherwise
void conWrite(std::string_view text);      // the text as it stands, written through at once
void conWriteLine(std::string_view text);  // the text and a line end (LF)
// One line without its line end (LF or CR LF), with echo and the terminal's editing; the first 255
// characters are kept and the rest of a longer line is skipped. Empty at the end of input.
void conReadLine(String255& line);
