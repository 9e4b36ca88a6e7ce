// The input events and the PC key codes: what every key source gives, a terminal, a window or a
// page, with nothing of the sources themselves, so that whoever takes events needs no more.
#pragma once

#include <cstdint>

// -- Key codes ------------------------------------------------------------------------------------

// Codes of keys that give a control character.
inline constexpr std::uint8_t keyCtrlC = 3;  // Ctrl-C where it arrives as a key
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

// The code that the end of input gives as a key: the end-of-file character.
inline constexpr std::uint8_t endOfInputKey = 26;

// -- Input events ---------------------------------------------------------------------------------
// What the key sources give, with more than the key codes carry: the modifiers held with a key and
// the pointer. The keyboard's key queue is made from the same events (a pointer gives no key code).

inline constexpr unsigned modShift = 1;
inline constexpr unsigned modAlt = 2;
inline constexpr unsigned modCtrl = 4;

struct InputEvent {
  enum class Kind : std::uint8_t {
    key,      // a key: `code`, or 0 and `scan`
    press,    // a pointer button pressed at (x, y)
    release,  // released at (x, y)
    motion,   // the pointer moved to (x, y), `button` held or 0
    end,      // the end of input or the window closed: `code` is the key it gives
    // SIGINT sent to the run (kill -INT, timeout -s INT) while the keyboard takes it as an event
    // (inputInterruptOn); it gives no key code
    interrupt,
    // A whole sequence from the terminal that is no key the program knows (F13, Menu, the
    // keypad's 5, a focus report, a bracketed paste's marks, a CSI u key, an OSC or DCS string,
    // one longer than any key's): a key press of no PC meaning. The key queue gets the Esc key's
    // code for it, so a wait for any key ends; a reader of the events that acts on keys ignores
    // it. `modifiers` as the sequence gave them.
    unknown,
  };
  Kind kind = Kind::key;
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  unsigned modifiers = 0;  // modShift | modAlt | modCtrl
  int button = 0;          // 1 the left, 2 the middle, 3 the right button
  // The pointer on the screen, in pixels; a terminal reports its cells, which the display turns
  // into pixels (until then `x`, `y` are the cell's column and row from 1, `inCells` set).
  int x = 0;
  int y = 0;
  bool inCells = false;
  int precision = 1;  // the pixels one step of the pointer spans (a terminal's cell: several)
};
