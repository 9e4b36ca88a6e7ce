// The keyboard: one queue of input events, filled from the window or from standard input, and the
// PC key codes made from it.
#include "platform/keys/keyboard.h"

#include <deque>

#include "platform/display/display.h"
#include "platform/keys/stdin_keys.h"
#include "platform/keys/terminal.h"
#include "platform/runtime/runtime.h"
#include "platform/screen/graphics.h"

namespace {

std::deque<InputEvent> events;  // what the sources gave and nobody has taken yet
std::deque<std::uint8_t> keys;  // the key codes made from them
bool waiting = false;           // keyWaiting has answered false since the last key was taken
bool emptiedByRead = false;     // the last keyRead took the last waiting code

// The key codes an event gives: the PC's, where the modifiers leave the key as it is.
void pushCodes(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::Kind::key:
      if ((e.modifiers & modAlt) != 0 && e.code != 0)
        keys.push_back(keyEsc);  // a character with Alt, as a terminal sends it: Esc, then it
      keys.push_back(e.code);
      if (e.code == 0 && e.scan != 0)  // a zero byte from a pipe is one code of its own
        keys.push_back(e.scan);
      break;
    case InputEvent::Kind::end:
      keys.push_back(e.code);
      break;
    default:
      break;  // the pointer gives no key
  }
}

// Takes new events from the display while one shows the screen, from standard input otherwise.
void pollSources(int waitMs) {
  Display* display = gfxDisplay();
  if (display != nullptr)
    display->pollKeys(events, gfxFramebuffer(), waitMs);
  else
    stdinPollKeys(events, waitMs);
}

// Turns the waiting events into key codes.
void takeCodes() {
  while (!events.empty()) {
    pushCodes(events.front());
    events.pop_front();
  }
}

// True while the keys come from standard input rather than from a window.
bool readsStandardInput() {
  Display* display = gfxDisplay();
  return display == nullptr || display->keysFromStandardInput();
}

// A wait begins: the screen is shown as it is now.
void beginWait() {
  if (waiting)
    return;
  waiting = true;
  if (Display* display = gfxDisplay())
    display->present(gfxFramebuffer());
}

}  // namespace

void keyboardStart() {
  events.clear();
  keys.clear();
  stdinKeysReset();
  waiting = false;
  emptiedByRead = false;
  inputIsTerminal();
}

bool keyWaiting() {
  fpuWait();
  if (keys.empty()) {
    beginWait();
    takeCodes();
  }
  if (keys.empty() && emptiedByRead) {
    // The queue has just been emptied: keys that have arrived already are taken, but nothing is
    // asked anew, so that emptying the keyboard ends even where every look finds a key (the end
    // of input, a closed window).
    emptiedByRead = false;
    if (!readsStandardInput() || !inputBuffered())
      return false;
  }
  if (keys.empty()) {
    pollSources(0);
    takeCodes();
  }
  if (keys.empty())
    return false;
  waiting = false;
  return true;
}

void keyAwait() {
  fpuWait();
  if (!keys.empty() || !events.empty())
    return;
  beginWait();
  pollSources(-1);
}

std::uint8_t keyRead() {
  fpuWait();
  takeCodes();
  if (keys.empty()) {
    beginWait();
    while (keys.empty()) {
      pollSources(-1);
      takeCodes();
    }
  }
  std::uint8_t code = keys.front();
  keys.pop_front();
  waiting = false;
  emptiedByRead = keys.empty();
  return code;
}

bool inputTake(InputEvent& event) {
  fpuWait();
  if (events.empty())
    pollSources(0);
  if (events.empty())
    return false;
  event = events.front();
  events.pop_front();
  return true;
}

void inputPointerOn() {
  terminalPointerReports(true);
}

void inputPointerOff() {
  terminalPointerReports(false);
}
