// The platform start-up.
#include "platform/platform.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"

// The graphics layer needs nothing at start-up: the screen opens with the plot.
void platformStart() {
  runtimeStart();
  consoleStart();
  keyboardStart();
}
