// The keyboard: one queue of PC key codes, filled from the window or from standard input.
#include "platform/keyboard.h"

#include <deque>

#include "platform/display.h"
#include "platform/graphics.h"
#include "platform/runtime.h"
#include "platform/terminal.h"

namespace {

// How long keyWaiting lets the operating system wait for a key before it answers: long enough that
// a busy poll of it sleeps, short enough that a key is taken at once.
constexpr int pollWaitMs = 8;
// The same for every later look of a wait that has found nothing: each look waits on the key's
// source itself, so a key still ends it at once, and a long wait wakes the process ten times a
// second rather than a hundred and twenty-five.
constexpr int idleWaitMs = 100;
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
      return scanUp;
    case 'B':
      return scanDown;
    case 'C':
      return scanRight;
    case 'D':
      return scanLeft;
    case 'H':
      return scanHome;
    case 'F':
      return scanEnd;
    case 'P':
      return scanF1;  // F1..F4
    case 'Q':
      return scanF1 + 1;
    case 'R':
      return scanF1 + 2;
    case 'S':
      return scanF1 + 3;
    case '~':
      switch (number) {
        case 1:
        case 7:
          return scanHome;
        case 2:
          return scanInsert;
        case 3:
          return scanDelete;
        case 4:
        case 8:
          return scanEnd;
        case 5:
          return scanPageUp;
        case 6:
          return scanPageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
          return static_cast<std::uint8_t>(scanF1 + (number - 11));  // F1..F5
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
          return static_cast<std::uint8_t>(scanF1 + 5 + (number - 17));  // F6..F10
        case 23:
          return scanF11;
        case 24:
          return scanF12;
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
    out.push_back(keyEsc);
    return;
  }
  if (next == 'O') {
    int final = inputNext(escapeWaitMs);
    if (final == 'M') {
      out.push_back(keyEnter);  // Enter of the keypad
      return;
    }
    std::uint8_t scan = final >= 0 ? scanCodeOf(static_cast<char>(final), 0) : 0;
    if (scan != 0)
      pushScan(out, scan);
    else
      out.push_back(keyEsc);
    return;
  }
  // ESC [: parameters and intermediates, then one final byte. The Linux console sends its F1..F5
  // as ESC [ [ A..E.
  int number = -1;
  bool firstParameter = true;
  bool report = false;  // ESC [ ?: the terminal's answer to a question, which no key sends
  for (;;) {
    int c = inputNext(escapeWaitMs);
    if (c < 0) {
      out.push_back(keyEsc);  // broken off: take it as the Esc key
      return;
    }
    if (c == '?' && number < 0 && firstParameter)
      report = true;
    if (c == '[' && number < 0 && firstParameter) {
      int f = inputNext(escapeWaitMs);
      if (f >= 'A' && f <= 'E')
        pushScan(out, static_cast<std::uint8_t>(scanF1 + (f - 'A')));
      else
        out.push_back(keyEsc);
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
    if (report)
      return;  // an answer that came late (the terminal display's question) is no key press
    std::uint8_t scan = scanCodeOf(static_cast<char>(c), number);
    if (scan != 0)
      pushScan(out, scan);
    else
      out.push_back(keyEsc);  // a key of no PC meaning still counts as a key press
    return;
  }
}

// A terminal's Backspace key sends DEL; on a PC keyboard it gives 8.
constexpr int terminalBackspace = 127;

void decodeByte(std::deque<std::uint8_t>& out, int byte) {
  if (byte == keyEsc && inputIsTerminal())
    decodeEscape(out);
  else if (byte == terminalBackspace && inputIsTerminal())
    out.push_back(keyBackspace);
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
  return display == nullptr || display->keysFromStandardInput();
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
  int waitMs = idleWaitMs;
  if (!waiting) {
    // A wait begins: show the screen as it is now, then look for keys.
    waiting = true;
    waitMs = pollWaitMs;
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
  pollSources(waitMs);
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
      pollSources(idleWaitMs);
  }
  std::uint8_t code = keys.front();
  keys.pop_front();
  waiting = false;
  emptiedByRead = keys.empty();
  return code;
}
