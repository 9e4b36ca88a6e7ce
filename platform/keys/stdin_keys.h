// Keys from standard input, for the displays that take them there and for the keyboard where no
// display shows the screen.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>

#include "platform/keys/keyboard.h"  // InputEvent and the key codes

// Decodes the escape sequence at the start of `bytes` (which begins with ESC) as a terminal sends
// it: its events appended to `events`, and the number of bytes it takes; 0 while more bytes are
// needed to tell. The decision depends on the bytes it takes alone.
std::size_t decodeTerminalSequence(std::string_view bytes, std::deque<InputEvent>& events);

// Standard input not on a terminal (a pipe, a file) read as a terminal's keys from now on: escape
// sequences decoded, DEL as Backspace. Until then every byte there is a key code of its own.
void inputAsTerminalKeys(bool on);

// Decodes what standard input has into events appended to `events`: every byte a key on a pipe or
// file, escape sequences of the cursor and function keys (with their modifiers) and SGR mouse
// reports on a terminal, and the end of input as one event. Takes only what is there when `waitMs`
// is 0; blocks until something comes when it is negative (a redraw the display needs ends the
// block as well: inputWakeUp); switches a terminal to raw mode.
void stdinPollKeys(std::deque<InputEvent>& events, int waitMs);
// Forgets an escape sequence begun and not complete: the keyboard's start-up.
void stdinKeysReset();
