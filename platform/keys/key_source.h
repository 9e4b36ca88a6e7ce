// Where the keyboard takes its events from: standard input, until it is handed a source of its
// own (the display room hands it the display the screen shows, which may take them from its
// window), so that the keyboard knows no display and no screen.
#pragma once

#include <deque>

#include "platform/keys/events.h"  // InputEvent

class KeySource {
 public:
  virtual ~KeySource() = default;

  // Takes what there is for the keyboard and appends it to `events` (keys, the pointer, the
  // window closed). With `waitMs` 0 only what is there; negative, it blocks until there is
  // something, or until the picture needs drawing again.
  virtual void pollKeys(std::deque<InputEvent>& events, int waitMs) = 0;
  // A wait for input begins: what the keys answer is shown as it is now.
  virtual void showScreen() = 0;
  // True when the keys come from standard input as stdinPollKeys decodes them: the keyboard may
  // then take bytes that are buffered already.
  virtual bool keysFromStandardInput() const = 0;
  // True when the pointer is reported only once the terminal is asked to (inputPointerOn).
  virtual bool pointerOnRequest() const = 0;
};

// The source the keyboard takes its events from from now on; null: standard input.
void keyboardUseSource(KeySource* source);
