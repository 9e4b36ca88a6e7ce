// The list of displays and the choice among them.
#include "platform/display.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

std::unique_ptr<Display> createOffscreenDisplay();  // display_offscreen.cpp
#ifdef SCHNITT_HAVE_SDL2
std::unique_ptr<Display> createWindowDisplay();  // display_window.cpp
#else
constexpr std::unique_ptr<Display> (*createWindowDisplay)() = nullptr;  // not built in
#endif
#ifdef SCHNITT_HAVE_CHAFA
std::unique_ptr<Display> createTerminalDisplay();  // display_terminal.cpp
#else
// Not built in: libchafa's headers were missing.
constexpr std::unique_ptr<Display> (*createTerminalDisplay)() = nullptr;
#endif

namespace {

// Tried in this order; the first that can run here is the one detection picks.
constexpr DisplayDriver displayDrivers[] = {
    {"window", "an SDL2 window on the desktop, keys from the window", createWindowDisplay},
    {"terminal", "the picture drawn in the terminal with libchafa, keys from standard input",
     createTerminalDisplay},
    {"offscreen", "no window at all, keys from standard input", createOffscreenDisplay},
};

const DisplayDriver* findDisplay(std::string_view name) {
  for (const DisplayDriver& driver : displayDrivers) {
    if (name == driver.name)
      return &driver;
  }
  return nullptr;
}

// Detection takes the terminal display only for a user at a terminal: standard input and output
// both one, and TERM naming one that can do more than print lines. Pipes and files stay offscreen.
bool detectionMayTry(const DisplayDriver& driver) {
  if (driver.create == nullptr)
    return false;
  if (driver.create == createTerminalDisplay) {
    const char* term = std::getenv("TERM");
    return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' &&
           std::strcmp(term, "dumb") != 0;
  }
  return true;
}

void warn(const std::string& text) {
  std::string line = "schnitt: " + text + "\n";
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

std::unique_ptr<Display> openDisplay() {
  const char* forced = std::getenv("SCHNITT_DISPLAY");
  if (forced != nullptr && *forced != '\0') {
    if (const DisplayDriver* driver = findDisplay(forced)) {
      // A display that is asked for by name is that one or none: the screen then stays in text
      // mode rather than showing up somewhere the user did not ask for.
      return driver->create != nullptr ? driver->create() : nullptr;
    }
    warn(std::string("SCHNITT_DISPLAY=") + forced +
         " names no display; use window, terminal or offscreen (detecting instead)");
  }
  for (const DisplayDriver& driver : displayDrivers) {
    if (!detectionMayTry(driver))
      continue;
    if (std::unique_ptr<Display> display = driver.create())
      return display;
  }
  return nullptr;
}

bool displayBuiltIn(std::string_view name) {
  const DisplayDriver* driver = findDisplay(name);
  return driver != nullptr && driver->create != nullptr;
}
