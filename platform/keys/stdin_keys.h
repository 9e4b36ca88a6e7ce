// Keys from standard input, for the displays that take them there and for the keyboard where no
// display shows the screen.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>

#include "platform/keys/keyboard.h"  // InputEvent and the key codes

// Decodes the escape sequence at the start of `bytes` (which begins with ESC) as a terminal sends
// it: its events appended to `events`, and the number of bytes it takes; 0 while more bytes are
// needed to tell. The decision depends on the bytes it takes and at most the two after them. The
// forms are ECMA-48's: CSI (parameters, intermediates, one final byte), SS3 and one byte, the
// strings of OSC, DCS, SOS, PM and APC up to ST or BEL, and the pointer reports (SGR, X10's ESC [ M
// and three bytes, urxvt's). Keys the program knows give their key events; a whole sequence of any
// other meaning (F13, Menu, the keypad's 5, focus reports, a bracketed paste's marks, CSI u, a
// string, more parameters than any key has) gives one InputEvent::Kind::unknown; a late answer to
// a question the display asked (CSI ?) and the wheel give nothing. ESC ESC is the Esc key and the
// second ESC begins anew, except before [ or O (a key with Alt). Linear in the bytes, without
// recursion.
std::size_t decodeTerminalSequence(std::string_view bytes, std::deque<InputEvent>& events);

// How many colours the terminal named by TERM shows, as its terminfo description says: 0 for one
// that names none (vt100), -1 where there is no description to ask (no TERM, no entry, no
// libtinfo).
int terminalDescribedColours();

// Standard input not on a terminal (a pipe, a file) read as a terminal's keys from now on: escape
// sequences decoded, DEL as Backspace. Until then every byte there is a key code of its own.
void inputAsTerminalKeys(bool on);

// Decodes what standard input has into events appended to `events`: every byte a key on a pipe or
// file, escape sequences of the cursor and function keys (with their modifiers), pointer reports
// and sequences of no meaning (Kind::unknown) on a terminal, as decodeTerminalSequence, and the
// end of input as one event. A sequence that grows past 64 bytes unfinished is dropped whole: its
// bytes are passed over as they come, up to its end (or a pause as long as a sequence may take),
// and it gives one unknown event; decoding starts afresh at the byte after it. Takes only what is
// there when `waitMs` is 0; blocks until something comes when it is negative (a redraw the display
// needs ends the block as well: inputWakeUp); switches a terminal to raw mode.
void stdinPollKeys(std::deque<InputEvent>& events, int waitMs);
// Forgets an escape sequence begun and not complete: the keyboard's start-up.
void stdinKeysReset();
