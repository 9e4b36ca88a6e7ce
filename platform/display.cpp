// The list of displays and the choice among them.
#include "platform/display.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

std::unique_ptr<Display> createOffscreenDisplay();  // display_offscreen.cpp
#ifdef SCHNITT_HAVE_SDL2
std::unique_ptr<Display> createWindowDisplay();  // display_window.cpp
#endif

namespace {

// Tried in this order; the first that can run here is the one detection picks.
constexpr DisplayDriver displayDrivers[] = {
#ifdef SCHNITT_HAVE_SDL2
    {"window", "an SDL2 window on the desktop, keys from the window", createWindowDisplay},
#endif
    {"offscreen", "no window at all, keys from standard input", createOffscreenDisplay},
};

bool isDisplayName(std::string_view name) {
  return name == "window" || name == "offscreen";
}

void warn(const std::string& text) {
  std::string line = "schnitt: " + text + "\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

std::unique_ptr<Display> openDisplay() {
  const char* forced = std::getenv("SCHNITT_DISPLAY");
  if (forced != nullptr && *forced != '\0') {
    if (isDisplayName(forced)) {
      // A display that is asked for by name is that one or none: the screen then stays in text
      // mode rather than showing up somewhere the user did not ask for.
      for (const DisplayDriver& driver : displayDrivers) {
        if (std::strcmp(driver.name, forced) == 0)
          return driver.create();
      }
      return nullptr;  // not built in
    }
    warn(std::string("SCHNITT_DISPLAY=") + forced +
         " names no display; use window or offscreen (detecting instead)");
  }
  for (const DisplayDriver& driver : displayDrivers) {
    if (std::unique_ptr<Display> display = driver.create())
      return display;
  }
  return nullptr;
}
