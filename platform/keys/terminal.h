// Standard input shared by the keyboard and the console, and the terminal's raw mode.
//
// One reader owns file descriptor 0 with one buffer, so that a line read at the console and the
// keys read after it see every byte once and in order.
#pragma once

#include <cstddef>

// -- Standard input -------------------------------------------------------------------------------
inline constexpr int inputNothing = -1;  // no byte arrived within the wait
inline constexpr int inputEnd = -2;      // end of input: nothing more will ever come
inline constexpr int inputFailed = -3;   // the read failed; inputErrno() tells why (once, then end)

// The next byte of standard input (0..255), or one of the three answers above. Waits at most
// `waitMs` milliseconds for a byte that is not buffered yet; a negative wait blocks.
int inputNext(int waitMs);
// Puts back the byte that inputNext has just returned.
void inputUnget();
// Ends a blocking inputNext at once (it answers inputNothing), or the next one where none is
// blocked: for a redraw that the display needs. Safe in a signal handler.
void inputWakeUp();
// The descriptor that a wake-up makes readable, for a wait on another source (the window's
// connection); -1 when there is none. Reading it is left to inputClearWakeUp.
int inputWakeFd();
void inputClearWakeUp();
// True while bytes that arrived are still in the buffer: taking them never waits.
bool inputBuffered();
// The errno of the read that failed.
int inputErrno();
// True when standard input is a terminal (checked once at the first use).
bool inputIsTerminal();
// True when standard input is a character device (a terminal, /dev/null, a port).
bool inputIsDevice();

// -- The terminal ---------------------------------------------------------------------------------
// Keys are read one by one without echo; Ctrl-C still interrupts. Does nothing when standard input
// is not a terminal. The settings found at the first switch are restored at every end of the run.
void terminalRaw();
// The settings as they were found, for reading a line with echo and editing.
void terminalCooked();
// The terminal's mouse reports (SGR, clicks and motion with a button held) on or off; switched off
// again at every end of the run. Nothing happens when standard input or output is no terminal.
void terminalPointerReports(bool on);
// Restores the settings as they were found, and the normal screen with its cursor where the
// graphics screen had replaced it; safe in a signal handler and at every end of the run.
void terminalRestore();

// -- The graphics screen on standard output -------------------------------------------------------
// Writes to the terminal on standard output, waiting while it takes them. A terminal that has taken
// nothing for the run-time's patience (see writeAll) ends the run: one line on standard error, the
// terminal's settings restored, and the console's run-time error for a device not ready. Any other
// failure (a terminal hung up or gone) is left to the key wait, which still ends the run.
void terminalWrite(const char* data, std::size_t size);

// The terminal's alternate screen with the cursor hidden, as a graphics mode: what the normal
// screen showed, its scrollback included, comes back as it was when the graphics screen is left.
void terminalGraphicsScreenOn();
// The normal screen again, the cursor shown. Nothing happens when the graphics screen is not on.
void terminalGraphicsScreenOff();
// True once after the graphics screen was given back to the shell while the run was stopped
// (Ctrl-Z) and taken again: its picture has to be drawn anew.
bool terminalGraphicsScreenLost();
