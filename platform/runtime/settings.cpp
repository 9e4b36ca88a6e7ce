// The settings of the environment and the options that stand in for them, checked at start-up.
#include "platform/runtime/settings.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "platform/runtime/runtime.h"

#ifndef SCHNITT_VERSION
#define SCHNITT_VERSION "unknown"
#endif

#ifndef SCHNITT_COPYRIGHT_HOLDER
// Must be a string literal, as programCopyright joins it to its prefix by placing the two side by
// side.
#define SCHNITT_COPYRIGHT_HOLDER "unknown"
#endif
#ifndef SCHNITT_LICENSE
#define SCHNITT_LICENSE "unknown"
#endif

const char* const programName = "schnitt";
const char* const programVersion = SCHNITT_VERSION;
const char* const programCopyright = "Copyright (C) " SCHNITT_COPYRIGHT_HOLDER;
const char* const programLicense = SCHNITT_LICENSE;

const char* const settingsHelp =
    R"(Settings (environment; an option above wins over its variable):
  SCHNITT_DISPLAY     window, terminal or offscreen; unset: a window where a display
                      can be opened, else the terminal when standard input and output
                      are one, offscreen (keys from standard input) otherwise;
                      any other value is one line on standard error, then detection
  SCHNITT_SCREENSHOT  a path: the screen is written there as an indexed PNG when
                      the graphics screen closes
  SCHNITT_PLOTTER     on: the plotter copy of the run goes to the printer port;
                      unset, empty or off: no copy
  SCHNITT_LPT1        the path behind the printer port "Lpt1" (default /dev/lp0)
  SCHNITT_COM1        the path behind the serial port "COM1" (default /dev/ttyS0)
)";

namespace {

// The option's name is kept as a bare pointer, so it must outlive the entry; the value is owned.
struct Given {
  const char* option;
  std::string value;
};

// The options given in place of their variables, by variable.
std::map<std::string, Given, std::less<>>& overrides() {
  // Built on first use, so a call during static initialisation finds it ready. The transparent
  // std::less<> lets setting() search by string_view without making a string.
  static std::map<std::string, Given, std::less<>> theOverrides;
  return theOverrides;
}

enum class PlotterSetting { off, on, wrong };

// Reads through setting(), so --plot wins over the environment. The match is exact: "ON" or "1"
// comes out as wrong.
PlotterSetting plotterSetting() {
  const char* value = setting("SCHNITT_PLOTTER");
  if (value == nullptr || *value == '\0' || std::strcmp(value, "off") == 0)
    return PlotterSetting::off;
  if (std::strcmp(value, "on") == 0)
    return PlotterSetting::on;
  return PlotterSetting::wrong;
}

}  // namespace

void addSettingOptions(OptionTable& table) {
  table.push_back({"--screenshot", nullptr, "PATH",
                   "write the screen there as an indexed PNG when the graphics screen\n"
                   "closes, as SCHNITT_SCREENSHOT; default: none",
                   [](const OptionInfo& self, std::string_view value, bool) {
                     if (value.empty())
                       return aboutValue(self, value) + "no path; give the file for the picture";
                     overrideSetting("SCHNITT_SCREENSHOT", self.name, std::string(value));
                     return std::string();
                   }});
  table.push_back({"--plot", nullptr, "[=PATH]",
                   "the plotter copy on, as SCHNITT_PLOTTER=on: to PATH, else to the\n"
                   "printer port; default: off",
                   [](const OptionInfo& self, std::string_view value, bool hasValue) {
                     // hasValue tells "--plot=" (refused) from a bare "--plot", whose value is
                     // empty too.
                     if (hasValue && value.empty())
                       return aboutValue(self, value) +
                              "no path; give the plot file, or --plot alone for the printer port";
                     // "--plot=out.plt" stores "on" for SCHNITT_PLOTTER and "out.plt" for
                     // SCHNITT_LPT1; a bare "--plot" leaves the port's path as it was.
                     overrideSetting("SCHNITT_PLOTTER", self.name, "on");
                     if (hasValue)
                       overrideSetting("SCHNITT_LPT1", self.name, std::string(value));
                     return std::string();
                   }});
}

// A later call for the same variable replaces the earlier one, and ends the life of a pointer
// setting() gave out for it.
void overrideSetting(const char* variable, const char* option, std::string value) {
  overrides()[variable] = Given{option, std::move(value)};
}

void forgetOverrides() {
  overrides().clear();
}

// Null means neither an option nor the environment sets the variable; an override wins even when
// empty. The pointer belongs to the override table or the environment, so copy the value if it
// must outlast a change to either. A non-null source receives the option's or the variable's name.
const char* setting(const char* variable, const char** source) {
  if (auto it = overrides().find(std::string_view(variable)); it != overrides().end()) {
    if (source != nullptr)
      *source = it->second.option;
    return it->second.value.c_str();
  }
  if (source != nullptr)
    *source = variable;
  return std::getenv(variable);
}

std::string settingsProblem() {
  if (plotterSetting() == PlotterSetting::wrong)
    return "SCHNITT_PLOTTER is '" + shownValue(std::getenv("SCHNITT_PLOTTER")) +
           "'; allowed values: on, off (or empty, or unset)";
  return "";
}

void checkSettings() {
  if (std::string wrong = settingsProblem(); !wrong.empty()) {
    // warnUser escapes the text a second time, which does no harm: "\x1B" from the first pass is
    // plain ASCII, and backslashes are left alone.
    warnUser(wrong);
    // std::exit runs the atexit handlers, so the stop hooks still run if runtimeStart has
    // registered them.
    std::exit(2);
  }
}

// A wrong value reads as off here; checkSettings is what reports it.
bool plotterCopyOn() {
  return plotterSetting() == PlotterSetting::on;
}

const char* displaySetting(const char** source) {
  return setting("SCHNITT_DISPLAY", source);
}

const char* screenshotSetting() {
  return setting("SCHNITT_SCREENSHOT");
}

// Null when unset: the default paths named in settingsHelp are not filled in here.
const char* portSetting(const char* variable) {
  return setting(variable);
}
