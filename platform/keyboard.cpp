// The keyboard: one queue of PC key codes, filled from the window or from standard input.
#include "platform/keyboard.h"

#include <cstring>
#include <deque>

#include "platform/display.h"
#include "platform/graphics.h"
#include "platform/runtime.h"
#include "platform/terminal.h"

namespace {

// How long keyWaiting lets the operating system wait for a key before it answers: long enough that
// a busy poll of it sleeps, short enough that a key is taken at once.
constexpr int pollWaitMs = 8;
// How long the rest of an escape sequence may take after its ESC; a lone ESC is the Esc key.
constexpr int escapeWaitMs = 25;
// Beyond every key's number in an escape sequence.
constexpr int largeParameter = 1000;

std::deque<std::uint8_t> keys;
bool waiting = false;        // keyWaiting has answered false since the last key was taken
bool emptiedByRead = false;  // the last keyRead took the last waiting code

// -- Escape sequences of a terminal ---------------------------------------------------------------
// Scan code of the key whose sequence ends in `final` after ESC [ (with `number` its first
// parameter) or after ESC O; 0 when the key has no place on a PC keyboard.
std::uint8_t scanCodeOf(char final, int number) {
  switch (final) {
    case 'A':
      return 72;  // up
    case 'B':
      return 80;  // down
    case 'C':
      return 77;  // right
    case 'D':
      return 75;  // left
    case 'H':
      return 71;  // home
    case 'F':
      return 79;  // end
    case 'P':
      return 59;  // F1..F4
    case 'Q':
      return 60;
    case 'R':
      return 61;
    case 'S':
      return 62;
    case '~':
      switch (number) {
        case 1:
        case 7:
          return 71;  // home
        case 2:
          return 82;  // insert
        case 3:
          return 83;  // delete
        case 4:
        case 8:
          return 79;  // end
        case 5:
          return 73;  // page up
        case 6:
          return 81;  // page down
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
          return static_cast<std::uint8_t>(48 + number);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
          return static_cast<std::uint8_t>(47 + number);
        case 23:
          return 133;  // F11
        case 24:
          return 134;  // F12
        default:
          return 0;
      }
    default:
      return 0;
  }
}

void pushScan(std::deque<std::uint8_t>& out, std::uint8_t scan) {
  out.push_back(0);
  out.push_back(scan);
}

// After an ESC from a terminal: a cursor or function key's sequence, or the Esc key itself.
void decodeEscape(std::deque<std::uint8_t>& out) {
  int next = inputNext(escapeWaitMs);
  if (next != '[' && next != 'O') {
    if (next >= 0)
      inputUnget();  // Esc, then a key of its own (Alt with a key arrives this way)
    out.push_back(27);
    return;
  }
  if (next == 'O') {
    int final = inputNext(escapeWaitMs);
    if (final == 'M') {
      out.push_back(13);  // Enter of the keypad
      return;
    }
    std::uint8_t scan = final >= 0 ? scanCodeOf(static_cast<char>(final), 0) : 0;
    if (scan != 0)
      pushScan(out, scan);
    else
      out.push_back(27);
    return;
  }
  // ESC [: parameters and intermediates, then one final byte. The Linux console sends its F1..F5
  // as ESC [ [ A..E.
  int number = -1;
  bool firstParameter = true;
  for (;;) {
    int c = inputNext(escapeWaitMs);
    if (c < 0) {
      out.push_back(27);  // broken off: take it as the Esc key
      return;
    }
    if (c == '[' && number < 0 && firstParameter) {
      int f = inputNext(escapeWaitMs);
      if (f >= 'A' && f <= 'E')
        pushScan(out, static_cast<std::uint8_t>(59 + (f - 'A')));
      else
        out.push_back(27);
      return;
    }
    if (c >= '0' && c <= '9') {
      // A parameter longer than any key's stays at a value that names no key.
      if (firstParameter && number < largeParameter)
        number = (number < 0 ? 0 : number * 10) + (c - '0');
      continue;
    }
    if (c >= 0x20 && c <= 0x3F) {
      if (c == ';')
        firstParameter = false;  // modifiers follow: the key stays the same
      continue;
    }
    std::uint8_t scan = scanCodeOf(static_cast<char>(c), number);
    if (scan != 0)
      pushScan(out, scan);
    else
      out.push_back(27);  // a key of no PC meaning still counts as a key press
    return;
  }
}

// A terminal's Backspace key sends DEL; on a PC keyboard it gives 8.
constexpr int terminalBackspace = 127;
constexpr std::uint8_t backspaceKey = 8;

void decodeByte(std::deque<std::uint8_t>& out, int byte) {
  if (byte == 27 && inputIsTerminal())
    decodeEscape(out);
  else if (byte == terminalBackspace && inputIsTerminal())
    out.push_back(backspaceKey);
  else
    out.push_back(static_cast<std::uint8_t>(byte));
}

// Takes new codes from the display while one shows the screen, from standard input otherwise.
void pollSources(int waitMs) {
  Display* display = gfxActive() ? gfxDisplay() : nullptr;
  if (display != nullptr)
    display->pollKeys(keys, gfxFramebuffer(), waitMs);
  else
    stdinPollKeys(keys, waitMs);
}

// True while the keys come from standard input rather than from a window.
bool readsStandardInput() {
  Display* display = gfxActive() ? gfxDisplay() : nullptr;
  return display == nullptr || std::strcmp(display->name(), "offscreen") == 0;
}

}  // namespace

void stdinPollKeys(std::deque<std::uint8_t>& out, int waitMs) {
  terminalRaw();
  int byte = inputNext(waitMs);
  if (byte == inputNothing)
    return;
  if (byte == inputEnd || byte == inputFailed) {
    // Every wait after the end of input ends at once, so `schnitt </dev/null` runs through.
    out.push_back(endOfInputKey);
    return;
  }
  // One key at a time: bytes behind it stay in standard input's buffer, where a line read at the
  // console still finds them.
  decodeByte(out, byte);
}

void keyboardStart() {
  keys.clear();
  waiting = false;
  emptiedByRead = false;
  inputIsTerminal();
}

bool keyWaiting() {
  fpuWait();
  if (!keys.empty()) {
    waiting = false;
    return true;
  }
  if (!waiting) {
    // A wait begins: show the screen as it is now, then look for keys.
    waiting = true;
    if (Display* display = gfxActive() ? gfxDisplay() : nullptr)
      display->present(gfxFramebuffer());
  }
  if (emptiedByRead) {
    // The queue has just been emptied: keys that have arrived already are taken, but nothing is
    // waited for or asked anew, so that emptying the keyboard ends even where every look finds a
    // key (the end of input, a closed window).
    emptiedByRead = false;
    if (!readsStandardInput() || !inputBuffered())
      return false;
  }
  pollSources(pollWaitMs);
  if (keys.empty())
    return false;
  waiting = false;
  return true;
}

std::uint8_t keyRead() {
  fpuWait();
  if (keys.empty()) {
    if (!waiting) {
      if (Display* display = gfxActive() ? gfxDisplay() : nullptr)
        display->present(gfxFramebuffer());
    }
    while (keys.empty())
      pollSources(pollWaitMs);
  }
  std::uint8_t code = keys.front();
  keys.pop_front();
  waiting = false;
  emptiedByRead = keys.empty();
  return code;
}
