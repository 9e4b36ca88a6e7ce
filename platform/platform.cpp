// The platform start-up.
#include "platform/platform.h"

#include "platform/display/display.h"
#include "platform/keys/keyboard.h"
#include "platform/ports/console.h"
#include "platform/runtime/runtime.h"

// The run-time comes first: it takes every closed standard descriptor before anything opens a
// file, and catches the signals that end the process before the terminal is switched to raw. The
// screen opens with the plot; the display room hands it the way to open a display, and the
// keyboard the keys of the display shown.
void platformStart() {
  runtimeStart();
  consoleStart();
  keyboardStart();
  displayStart();
}
