// The keyboard: one queue of input events, filled from the window or from standard input, and the
// PC key codes made from it.
#include "platform/keys/keyboard.h"

#include <signal.h>

#include <deque>

#include "platform/keys/key_source.h"
#include "platform/keys/stdin_keys.h"
#include "platform/keys/terminal.h"
#include "platform/runtime/runtime.h"

namespace {

std::deque<InputEvent> events;  // what the sources gave and nobody has taken yet
std::deque<std::uint8_t> keys;  // the key codes made from them
bool waiting = false;           // keyWaiting has answered false since the last key was taken
bool emptiedByRead = false;     // the last keyRead took the last waiting code
KeySource* source = nullptr;    // where the events come from; null: standard input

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
    case InputEvent::Kind::unknown:
      keys.push_back(keyEsc);  // a key of no PC meaning still counts as a key press
      break;
    default:
      break;  // the pointer gives no key
  }
}

// -- SIGINT while it is an event --
// The terminal's line discipline sends the SIGINT of a typed Ctrl-C from the kernel (SI_KERNEL);
// kill, sigqueue and tgkill send it from a process. The handler only notes which came and ends
// the wait, which then turns them into events.
volatile sig_atomic_t ctrlCTyped = 0;
volatile sig_atomic_t interruptSent = 0;
struct sigaction runtimeInterrupt {};  // the action before inputInterruptOn
bool interruptCaught = false;

void onInterrupt(int, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_KERNEL)
    ctrlCTyped = 1;
  else
    interruptSent = 1;
  inputWakeUp();
}

void takeInterrupts() {
  if (ctrlCTyped != 0) {
    ctrlCTyped = 0;
    InputEvent e;
    e.kind = InputEvent::Kind::key;
    e.code = keyCtrlC;
    e.modifiers = modCtrl;
    events.push_back(e);
  }
  if (interruptSent != 0) {
    interruptSent = 0;
    InputEvent e;
    e.kind = InputEvent::Kind::interrupt;
    events.push_back(e);
  }
}

// Takes new events from the key source, from standard input while there is none.
void pollSources(int waitMs) {
  takeInterrupts();
  if (!events.empty())
    waitMs = 0;
  if (source != nullptr)
    source->pollKeys(events, waitMs);
  else
    stdinPollKeys(events, waitMs);
  takeInterrupts();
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
  return source == nullptr || source->keysFromStandardInput();
}

// A wait begins: the screen is shown as it is now.
void beginWait() {
  if (waiting)
    return;
  waiting = true;
  if (source != nullptr)
    source->showScreen();
}

}  // namespace

void keyboardUseSource(KeySource* given) {
  source = given;
}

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
  if (source != nullptr && source->pointerOnRequest())
    terminalPointerReports(true);
}

void inputPointerOff() {
  terminalPointerReports(false);
}

void inputInterruptOn() {
  if (interruptCaught)
    return;
  ctrlCTyped = 0;
  interruptSent = 0;
  struct sigaction action {};
  action.sa_sigaction = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  if (::sigaction(SIGINT, nullptr, &runtimeInterrupt) == 0 &&
      runtimeInterrupt.sa_handler != SIG_IGN)
    interruptCaught = ::sigaction(SIGINT, &action, nullptr) == 0;
}

void inputInterruptOff() {
  if (interruptCaught)
    ::sigaction(SIGINT, &runtimeInterrupt, nullptr);
  interruptCaught = false;
}

void inputInterruptEnds() {
  inputInterruptOff();
  // The run-time's own handler restores the terminal and ends the process by the signal.
  ::raise(SIGINT);
  runHalt(128 + SIGINT);  // where SIGINT could not end it (blocked): the status it would give
}
