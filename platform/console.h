// The text console: standard output and standard input, each call followed by its I/O check.
#pragma once

#include <string_view>

#include "platform/text.h"

void consoleStart();                       // the console layer of the platform start-up
void conClear();                           // clears a terminal; nothing otherwise
void conWrite(std::string_view text);      // the text as it stands
void conWriteLine(std::string_view text);  // the text and a line end
void conReadLine(String255& line);         // one line without its line end; empty at end of input
