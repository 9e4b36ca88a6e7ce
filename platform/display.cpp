// The list of displays and the choice among them.
#include "platform/display.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/runtime.h"
#include "platform/settings.h"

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

// Detection takes the terminal display only for a user at a terminal: standard input and output
// both one, and TERM naming one that can do more than print lines. Pipes and files stay offscreen.
bool atATerminal() {
  const char* term = std::getenv("TERM");
  return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' &&
         std::strcmp(term, "dumb") != 0;
}

// Tried in this order; the first that can run here is the one detection picks.
constexpr DisplayDriver displayDrivers[] = {
    {"window", "an SDL2 window on the desktop, keys from the window", createWindowDisplay, nullptr},
    {"terminal", "the picture drawn in the terminal with libchafa, keys from standard input",
     createTerminalDisplay, atATerminal},
    {"offscreen", "no window at all, keys from standard input", createOffscreenDisplay, nullptr},
};

const DisplayDriver* findDisplay(std::string_view name) {
  for (const DisplayDriver& driver : displayDrivers) {
    if (name == driver.name)
      return &driver;
  }
  return nullptr;
}

bool detectionMayTry(const DisplayDriver& driver) {
  return driver.create != nullptr && (driver.detectable == nullptr || driver.detectable());
}

std::string whyLastCannotRun;

// Tries one driver; empty, with the reason in `why`, when it cannot run here.
std::unique_ptr<Display> tryDriver(const DisplayDriver& driver, std::string& why) {
  whyLastCannotRun.clear();
  std::unique_ptr<Display> display = driver.create();
  if (!display)
    why = whyLastCannotRun.empty() ? "it cannot run here" : whyLastCannotRun;
  return display;
}

// The display a user set up for the desktop, or "" when none is named.
std::string namedDisplay() {
  std::string named;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0')
      named += (named.empty() ? "" : ", ") + std::string(variable) + "=" + value;
  }
  return named;
}

}  // namespace

void displayCannotRun(std::string why) {
  whyLastCannotRun = std::move(why);
}

std::unique_ptr<Display> openDisplay() {
  std::string why;
  const char* source = nullptr;
  const char* forced = displaySetting(&source);
  if (forced != nullptr && *forced != '\0') {
    if (const DisplayDriver* driver = findDisplay(forced)) {
      // A display that is asked for by name is that one or none: the screen then stays in text
      // mode rather than showing up somewhere the user did not ask for.
      if (driver->create == nullptr) {
        warnUser(std::string(source) + "=" + forced + ": this build has no such display");
        return nullptr;
      }
      std::unique_ptr<Display> display = tryDriver(*driver, why);
      if (!display)
        warnUser(std::string("the ") + forced + " display cannot start: " + why);
      return display;
    }
    warnUser(std::string(source) + "=" + forced +
             " names no display; use window, terminal or offscreen (detecting instead)");
  }
  // Where the user's environment names a desktop, the first driver's failure is news: the run
  // would otherwise go on elsewhere in silence, with a terminal that seems to hang.
  std::string firstWhy;
  for (const DisplayDriver& driver : displayDrivers) {
    if (!detectionMayTry(driver))
      continue;
    std::unique_ptr<Display> display = tryDriver(driver, why);
    if (display) {
      std::string named = firstWhy.empty() ? "" : namedDisplay();
      if (!named.empty())
        warnUser("no display could be opened on " + named + " (" + firstWhy + "); going on " +
                 (std::string_view(display->name()) == "offscreen"
                      ? std::string("offscreen")
                      : std::string("with the ") + display->name() + " display"));
      return display;
    }
    if (firstWhy.empty())
      firstWhy = why;
  }
  return nullptr;
}

bool displayBuiltIn(std::string_view name) {
  const DisplayDriver* driver = findDisplay(name);
  return driver != nullptr && driver->create != nullptr;
}
