// The platform start-up.
#include "platform/platform.h"

#include "platform/keys/keyboard.h"
#include "platform/ports/console.h"
#include "platform/runtime/runtime.h"

// The run-time comes first: it takes every closed standard descriptor before anything opens a
// file, and catches the signals that end the process before the terminal is switched to raw. The
// graphics layer needs nothing at start-up: the screen opens with the plot.
void platformStart() {
  runtimeStart();
  consoleStart();
  keyboardStart();
}
