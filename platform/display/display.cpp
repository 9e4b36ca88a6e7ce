// The list of displays and the choice among them.
#include "platform/display/display.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/runtime/runtime.h"
#include "platform/runtime/settings.h"

std::unique_ptr<Display> createOffscreenDisplay(CannotOpen& reason);  // display_offscreen.cpp
#ifdef SCHNITT_HAVE_SDL2
std::unique_ptr<Display> createWindowDisplay(CannotOpen& reason);  // display_window.cpp
#else
constexpr std::unique_ptr<Display> (*createWindowDisplay)(CannotOpen&) = nullptr;  // not built in
#endif
#ifdef SCHNITT_HAVE_CHAFA
std::unique_ptr<Display> createTerminalDisplay(CannotOpen& reason);  // display_terminal.cpp
#else
// Not built in: libchafa's headers were missing.
constexpr std::unique_ptr<Display> (*createTerminalDisplay)(CannotOpen&) = nullptr;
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
    {"window", createWindowDisplay, nullptr, true, "shown in a window"},
    {"terminal", createTerminalDisplay, atATerminal, true, "shown in this terminal"},
    {"offscreen", createOffscreenDisplay, nullptr, false, "no window here, running offscreen"},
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

// Tries one driver; empty, with the reason filled in, when it cannot run here.
std::unique_ptr<Display> tryDriver(const DisplayDriver& driver, CannotOpen& reason) {
  reason = CannotOpen{};
  std::unique_ptr<Display> display = driver.create(reason);
  if (display)
    display->setName(driver.name);
  if (!display && reason.why.empty())
    reason.why = std::string("the ") + driver.name + " display gave no reason";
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

// The setting as the user gave it: "--display terminal" or "SCHNITT_DISPLAY=terminal".
std::string asGiven(std::string_view source, std::string_view value) {
  return std::string(source) + (source.starts_with("--") ? " " : "=") + std::string(value);
}

namespace {

std::unique_ptr<Display> chooseDisplay() {
  CannotOpen reason;
  const char* source = nullptr;
  const char* forced = displaySetting(&source);
  if (forced != nullptr && *forced != '\0') {
    if (const DisplayDriver* driver = findDisplay(forced)) {
      // A display that is asked for by name is that one or none: the screen then stays in text
      // mode rather than showing up somewhere the user did not ask for.
      if (driver->create == nullptr) {
        warnUser(asGiven(source, forced) + ": this build has no such display");
        return nullptr;
      }
      std::unique_ptr<Display> display = tryDriver(*driver, reason);
      if (display)
        return display;
      if (reason.wrongPlace) {
        warnUser(asGiven(source, forced) + ", but " + reason.why);
        runHalt(2);
      }
      warnUser(std::string("the ") + forced + " display cannot start: " + reason.why);
      return nullptr;
    }
    warnUser(asGiven(source, forced) + " names no display; use " + displayNames() +
             " (detecting instead)");
  }
  // Where the user's environment names a desktop, the first driver's failure is news: the run
  // would otherwise go on elsewhere in silence, with a terminal that seems to hang.
  std::string firstWhy;
  for (const DisplayDriver& driver : displayDrivers) {
    if (!detectionMayTry(driver))
      continue;
    std::unique_ptr<Display> display = tryDriver(driver, reason);
    if (display) {
      std::string named = firstWhy.empty() ? "" : namedDisplay();
      if (!named.empty())
        warnUser("no display could be opened on " + named + " (" + firstWhy + "); going on " +
                 (driver.showsPicture ? std::string("with the ") + driver.name + " display"
                                      : std::string(driver.name)));
      return display;
    }
    if (reason.worthTelling)
      warnUser(reason.why);
    if (firstWhy.empty())
      firstWhy = reason.why;
  }
  return nullptr;
}

bool& verbose() {
  static bool on = false;
  return on;
}

std::string& endsBy() {
  static std::string how = "a key ends it";
  return how;
}

// --verbose: where the picture is and where it will be kept, for whoever started the run from a
// front end (make run) and would otherwise have to guess what detection chose.
void tellDisplay(const Display& display) {
  const DisplayDriver* driver = findDisplay(display.name());
  std::string text = driver != nullptr ? driver->shownAs : display.name();
  const char* shot = screenshotSetting();
  if (shot != nullptr && *shot != '\0')
    text += std::string("; the screen is saved to ") + shot + " when the run ends";
  text += "; " + endsBy() + ".";
  warnUser(text);
}

}  // namespace

std::unique_ptr<Display> openDisplay() {
  std::unique_ptr<Display> display = chooseDisplay();
  if (display && verbose())
    tellDisplay(*display);
  return display;
}

bool displayBuiltIn(std::string_view name) {
  const DisplayDriver* driver = findDisplay(name);
  return driver != nullptr && driver->create != nullptr;
}

void addDisplayOptions(OptionTable& table) {
  table.push_back({"--display", nullptr, "NAME",
                   displayNames() + ", as SCHNITT_DISPLAY; default: detection",
                   [](const OptionInfo& self, std::string_view value, bool) {
                     if (findDisplay(value) == nullptr)
                       return aboutValue(self, value) + "no such display; use " + displayNames();
                     overrideSetting("SCHNITT_DISPLAY", self.name, std::string(value));
                     return std::string();
                   }});
  table.push_back({"--verbose", nullptr, nullptr,
                   "once the screen is open, one line on standard error: the display it\n"
                   "is shown on and where the screenshot goes; default: quiet",
                   [](const OptionInfo&, std::string_view, bool) {
                     verbose() = true;
                     return std::string();
                   }});
}

void displayEndsBy(std::string how) {
  endsBy() = std::move(how);
}

std::string displayNames() {
  std::string names;
  constexpr std::size_t count = std::size(displayDrivers);
  for (std::size_t i = 0; i < count; ++i)
    names += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + displayDrivers[i].name;
  return names;
}
