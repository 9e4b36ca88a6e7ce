// The keyboard: PC key codes, a key without a character as 0 and then its scan code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/keys/events.h"  // the key codes and InputEvent

// -- The keyboard ---------------------------------------------------------------------------------

void keyboardStart();    // the keyboard layer of the platform start-up; empties the queue
bool keyWaiting();       // true while a key code waits; never waits itself
std::uint8_t keyRead();  // waits for a key code and returns it, taking it from the queue
// Blocks until one of the key sources (standard input, the window's connection, the end of input,
// a redraw the display needs) has something, and takes it; returns at once when a key waits. A
// wait for a key polls keyWaiting and calls this between two looks: no timer, no periodic wake-up.
void keyAwait();

// Takes the next event without waiting; false when none is there. Pointer events come only from
// here; the key queue of keyWaiting and keyRead is not touched.
bool inputTake(InputEvent& event);
// The events of a key source are read with the pointer reported: where the display reports it only
// on request (a terminal), the terminal is asked for its SGR mouse reports (clicks, and motion with
// a button held) until inputPointerOff, and at every end of the run it is told to stop.
void inputPointerOn();
void inputPointerOff();

// -- Ctrl-C and SIGINT as events ------------------------------------------------------------------
// Until inputInterruptOff, SIGINT no longer ends the run but comes as an event: the Ctrl-C typed
// at the terminal as its key (keyCtrlC), as a window and a pipe give it, and a SIGINT sent to the
// run from outside (kill -INT, timeout -s INT) as an interrupt event. A SIGINT that was ignored at
// the start (nohup, a background job) stays ignored.
void inputInterruptOn();
void inputInterruptOff();
// Ends the run by SIGINT as the run ends on every signal sent to it, the terminal restored, status
// 130: for whoever took the interrupt event and has done what it asked for first.
[[noreturn]] void inputInterruptEnds();
