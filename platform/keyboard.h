// The keyboard: PC key codes, a key without a character as 0 and then its scan code.
#pragma once

#include <cstdint>
#include <deque>

// -- The keyboard ---------------------------------------------------------------------------------

void keyboardStart();    // the keyboard layer of the platform start-up; empties the queue
bool keyWaiting();       // true while a key code waits; blocks 100 milliseconds at most
std::uint8_t keyRead();  // waits for a key code and returns it, taking it from the queue

// -- Key codes ------------------------------------------------------------------------------------

// Codes of keys that give a control character.
inline constexpr std::uint8_t keyBackspace = 8;
inline constexpr std::uint8_t keyTab = 9;
inline constexpr std::uint8_t keyEnter = 13;
inline constexpr std::uint8_t keyEsc = 27;

// Scan codes of keys without a character, each given as 0 and then the scan code. F1 to F10 are
// consecutive.
inline constexpr std::uint8_t scanF1 = 59;
inline constexpr std::uint8_t scanF10 = 68;
inline constexpr std::uint8_t scanHome = 71;
inline constexpr std::uint8_t scanUp = 72;
inline constexpr std::uint8_t scanPageUp = 73;
inline constexpr std::uint8_t scanLeft = 75;
inline constexpr std::uint8_t scanRight = 77;
inline constexpr std::uint8_t scanEnd = 79;
inline constexpr std::uint8_t scanDown = 80;
inline constexpr std::uint8_t scanPageDown = 81;
inline constexpr std::uint8_t scanInsert = 82;
inline constexpr std::uint8_t scanDelete = 83;
inline constexpr std::uint8_t scanF11 = 133;
inline constexpr std::uint8_t scanF12 = 134;

// -- Keys from standard input, for the displays that take them there ------------------------------

// Decodes what standard input has into PC key codes appended to `keys`: every byte on a pipe or
// file, escape sequences of the cursor and function keys as 0 and the scan code on a terminal, and
// the end of input as one key. Waits at most `waitMs` milliseconds when nothing is there; switches
// a terminal to raw mode.
void stdinPollKeys(std::deque<std::uint8_t>& keys, int waitMs);

// The code that the end of input gives as a key: the end-of-file character.
inline constexpr std::uint8_t endOfInputKey = 26;
