// The keyboard: PC key codes, a key without a character as 0 and then its scan code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

// -- The keyboard ---------------------------------------------------------------------------------

void keyboardStart();    // the keyboard layer of the platform start-up; empties the queue
bool keyWaiting();       // true while a key code waits; never waits itself
std::uint8_t keyRead();  // waits for a key code and returns it, taking it from the queue
// Blocks until one of the key sources (standard input, the window's connection, the end of input,
// a redraw the display needs) has something, and takes it; returns at once when a key waits. A
// wait for a key polls keyWaiting and calls this between two looks: no timer, no periodic wake-up.
void keyAwait();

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

// The code that the end of input gives as a key: the end-of-file character.
inline constexpr std::uint8_t endOfInputKey = 26;

// -- Input events ---------------------------------------------------------------------------------
// What the key sources give, with more than the key codes carry: the modifiers held with a key and
// the pointer. The key queue above is made from the same events (a pointer gives no key code).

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

// Takes the next event without waiting; false when none is there. Pointer events come only from
// here; the key queue of keyWaiting and keyRead is not touched.
bool inputTake(InputEvent& event);
// The events of a key source are read with the pointer reported: a terminal is asked for its SGR
// mouse reports (clicks, and motion with a button held) until inputPointerOff, and at every end of
// the run the terminal is told to stop.
void inputPointerOn();
void inputPointerOff();
