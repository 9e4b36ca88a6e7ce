// The command line and the settings of the environment, checked at start-up.
#include "platform/runtime/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/numbers/decimal.h"
#include "platform/runtime/runtime.h"

#ifndef SCHNITT_VERSION
#define SCHNITT_VERSION "unknown"
#endif

const char* const programName = "schnitt";
const char* const programVersion = SCHNITT_VERSION;

namespace {

// The options, once: --help and the manual page are made from this table.
const std::vector<OptionInfo> options = {
    {"--help", "-h", nullptr, "print this text and exit"},
    {"--version", nullptr, nullptr, "print the name and the version and exit"},
    {"--line", nullptr, "PX,PY,DX,DY",
     "the line through the point (PX, PY) with the direction (DX, DY),\n"
     "which the run scales to length 1; default -3.99999999,-2,0,1"},
    {"--circle", nullptr, "CX,CY,R",
     "the circle around (CX, CY) with the radius R; default 6,0,10"},
    {"--scale", nullptr, "CM",
     "centimetres on paper per world unit: the world window is 19.7 cm\n"
     "high and 27.05 cm wide at this scale; default 0.5"},
    {"--corner", nullptr, "X,Y", "the world window's lower-left corner; default -20,-20"},
    {"--display", nullptr, "NAME",
     "window, terminal or offscreen, as SCHNITT_DISPLAY; default: detection"},
    {"--screenshot", nullptr, "PATH",
     "write the screen there as an indexed PNG when the graphics screen\n"
     "closes, as SCHNITT_SCREENSHOT; default: none"},
    {"--plot", nullptr, "[=PATH]",
     "the plotter copy on, as SCHNITT_PLOTTER=on: to PATH, else to the\n"
     "printer port; default: off"},
    {"--report", nullptr, nullptr, "at the end, the six report lines on standard output as drawn"},
    {"--json", nullptr, nullptr,
     "at the end, one line of JSON on standard output instead: the scene,\n"
     "the world window, the answer and the report lines; each number as\n"
     "{\"exact\": digits that read back bit for bit, \"double\": a double}"},
    {"--explore", nullptr, nullptr,
     "instead of ending at the first key, move the line and the circle\n"
     "with the arrow keys (Tab selects, Shift x10, Alt or Ctrl /100, + and -\n"
     "the radius, r resets, p plots) or the mouse, until Esc, q or Ctrl-C;\n"
     "then print the scene as the command line that draws it again\n"
     "(with --json, as the object's member commandLine)"},
    {"--verbose", nullptr, nullptr,
     "once the screen is open, one line on standard error: the display it\n"
     "is shown on and where the screenshot goes; default: quiet"},
};

const char* const helpIntro =
    R"(Usage: schnitt [OPTION]...

Intersects a straight line with a circle and draws both in a world coordinate system
on a 640 x 480, 16-colour screen, with a frame, axes, tick marks and a six-line report
of the inputs and the result. Waits for one key and ends. With SCHNITT_PLOTTER=on the
whole drawing also goes to the printer port as HP-GL, for a pen plotter or a plot file.

Options (a value follows after '=' or as the next argument; a number is a decimal
such as 2, -4.5 or 1e-3, and a list is numbers joined by commas, without blanks):
)";

const char* const helpSettings =
    R"(
Settings (environment; an option above wins over its variable):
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

Exit status:
  0              a normal run; --help, --version
  1              the graphics screen could not be started; --help or --version
                 could not be written
  2              a wrong command line (an unknown option, a wrong value, an option
                 given twice), a wrong SCHNITT_PLOTTER, or the terminal display
                 with standard output not a terminal
  3, 4, 5        the plot channel cannot be opened: path not found, too many open
                 files, access denied
  100            reading the plot file name failed (162 on a terminal)
  101            a write to a plot file stored fewer bytes than asked (disk full,
                 file-size limit)
  102, 103       the plot channel has no name, or is not open
  150 + n        device fault n on the plot channel: 152 not ready, 159 out of
                 paper, 160 write fault, 162 general failure
  200, 205, 207  floating-point division by zero, overflow, invalid operation
                 (205 also for a scene whose picture would not fit the device's
                 coordinates)
  128 + n        ended by signal n

Examples:
  schnitt --line 0,12,1,0
      a horizontal line above the circle: "Gerade schneidet den Kreis nicht"
  schnitt --line -4,0,0,1
      the vertical tangent on the circle's left: "Die Gerade ist eine Tangente"
  schnitt --line 0,0,1,0
      the x axis through the circle: "2 Schnittpunkte" at (-4, 0) and (16, 0)
  schnitt --display offscreen --report --line 0,0,1,0 </dev/null
      the six report lines on standard output, without a window or a key
  schnitt --display offscreen --json --line 0,0,1,0 </dev/null | jq .answer.hits
      the answer as JSON for a script: 2
  for y in 8 10 12; do
    schnitt --display offscreen --report --line 0,$y,1,0 </dev/null | tail -n 1
  done
      one answer line for each of three scenes
  schnitt --plot=scene.plt </dev/null
      runs offscreen or in a window and writes the plot of the run to scene.plt;
      hp2xx -m png -r 270 scene.plt renders it upright.
)";

const OptionInfo* findOption(std::string_view name) {
  for (const OptionInfo& option : options) {
    if (name == option.name || (option.alias != nullptr && name == option.alias))
      return &option;
  }
  return nullptr;
}

bool takesValue(const OptionInfo& option) {
  return option.value != nullptr && option.value[0] != '[';
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos)
      return parts;
    text.remove_prefix(at + 1);
  }
}

// The start of every message about an option's value: the option and the value as given.
std::string about(const OptionInfo& option, std::string_view value) {
  return std::string(option.name) + " '" + shownValue(value) + "': ";
}

// Reads the value's comma-separated numbers, one for each name of the option's value.
std::string readNumbers(const OptionInfo& option, std::string_view value, Real* out) {
  const std::vector<std::string_view> names = split(option.value, ',');
  if (value.empty())
    return about(option, value) + "no value; give " + option.value;
  const std::vector<std::string_view> parts = split(value, ',');
  if (parts.size() != names.size())
    return about(option, value) + std::to_string(parts.size()) +
           (parts.size() == 1 ? " number" : " numbers") + " where " + option.value + " needs " +
           std::to_string(names.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string which = std::string(names[i]) + " '" + shownValue(parts[i]) + "'";
    switch (realFromDecimal(parts[i], out[i])) {
      case DecimalRead::value:
        break;
      case DecimalRead::notDecimal:
        return about(option, value) + (parts[i].empty() ? std::string(names[i]) + " is empty"
                                                        : which + " is not a number");
      case DecimalRead::notFinite:
        return about(option, value) + which + " is not a finite number";
      case DecimalRead::tooLarge:
        return about(option, value) + which + " is beyond the range of the extended real";
    }
  }
  return "";
}

// What the option's value means for the run; "" when it is sound, else what is wrong with it.
std::string apply(const OptionInfo& option, std::string_view value, bool hasValue,
                  CommandLine& out) {
  const std::string_view name = option.name;
  if (name == "--help" || name == "--version") {
    // The first of the two decides what is printed.
    if (!out.help && !out.version)
      (name == "--help" ? out.help : out.version) = true;
    return "";
  }
  if (name == "--line") {
    std::array<Real, 4> v{};
    if (std::string wrong = readNumbers(option, value, v.data()); !wrong.empty())
      return wrong;
    const Real dx = realAbs(v[2]);
    const Real dy = realAbs(v[3]);
    if (dx == 0 && dy == 0)
      return about(option, value) + "the direction (DX, DY) has length 0";
    // The run scales the direction by its length with 1e-12 added under the root: a direction
    // much shorter than 1e-3 would stay visibly shorter than 1, and the intersection, which takes
    // it as of length 1, would be wrong.
    if (dx < 0.001_r && dy < 0.001_r)
      return about(option, value) +
             "the direction (DX, DY) is too short to scale to length 1; give DX or DY of at "
             "least 0.001 in size";
    out.line = v;
    return "";
  }
  if (name == "--circle") {
    std::array<Real, 3> v{};
    if (std::string wrong = readNumbers(option, value, v.data()); !wrong.empty())
      return wrong;
    if (!(v[2] > 0))
      return about(option, value) + "the radius R must be greater than 0";
    out.circle = v;
    return "";
  }
  if (name == "--scale") {
    Real v = 0;
    if (std::string wrong = readNumbers(option, value, &v); !wrong.empty())
      return wrong;
    if (!(v > 0))
      return about(option, value) + "the scale CM must be greater than 0";
    out.scale = v;
    return "";
  }
  if (name == "--corner") {
    std::array<Real, 2> v{};
    if (std::string wrong = readNumbers(option, value, v.data()); !wrong.empty())
      return wrong;
    out.corner = v;
    return "";
  }
  if (name == "--explore") {
    out.explore = true;
    return "";
  }
  if (name == "--verbose") {
    out.verbose = true;
    return "";
  }
  if (name == "--report" || name == "--json") {
    if ((name == "--report" && out.json) || (name == "--json" && out.report))
      return "--report and --json: give one of them; --json holds the report lines too";
    (name == "--report" ? out.report : out.json) = true;
    return "";
  }
  if (name == "--display") {
    if (value != "window" && value != "terminal" && value != "offscreen")
      return about(option, value) + "no such display; use window, terminal or offscreen";
    out.display = std::string(value);
    return "";
  }
  if (name == "--screenshot") {
    if (value.empty())
      return about(option, value) + "no path; give the file for the picture";
    out.screenshot = std::string(value);
    return "";
  }
  if (name == "--plot") {
    if (hasValue && value.empty())
      return about(option, value) +
             "no path; give the plot file, or --plot alone for the "
             "printer port";
    out.plot = true;
    if (hasValue)
      out.plotPath = std::string(value);
    return "";
  }
  return std::string(name) + ": not handled";  // every row of the table has its case above
}

// Writes an answer of the command line to standard output and ends the run: 0 when it was
// written, else one line on standard error and 1. A closed standard output counts as /dev/null,
// as it does for the run.
[[noreturn]] void answer(const char* option, std::string_view text) {
  const int failed = ::writeAll(STDOUT_FILENO, text.data(), text.size());
  if (failed != 0 && ::fcntl(STDOUT_FILENO, F_GETFD) != -1) {
    warnUser(std::string(option) +
             ": standard output could not be written: " + std::strerror(failed));
    std::exit(1);
  }
  std::exit(0);
}

enum class PlotterSetting { off, on, wrong };

PlotterSetting plotterSetting() {
  const char* value = std::getenv("SCHNITT_PLOTTER");
  if (value == nullptr || *value == '\0' || std::strcmp(value, "off") == 0)
    return PlotterSetting::off;
  if (std::strcmp(value, "on") == 0)
    return PlotterSetting::on;
  return PlotterSetting::wrong;
}

}  // namespace

const std::vector<OptionInfo>& commandLineOptions() {
  return options;
}

std::string helpText() {
  constexpr std::size_t column = 24;  // where the descriptions start
  std::string text = helpIntro;
  for (const OptionInfo& option : options) {
    std::string left =
        option.alias != nullptr ? std::string("  ") + option.alias + ", " : std::string("      ");
    left += option.name;
    if (option.value != nullptr)
      left += (option.value[0] == '[' ? "" : " ") + std::string(option.value);
    if (left.size() + 2 > column)
      left += "\n" + std::string(column, ' ');
    else
      left += std::string(column - left.size(), ' ');
    text += left;
    bool first = true;
    for (std::string_view piece : split(option.text, '\n')) {
      if (!first)
        text += std::string(column, ' ');
      text += piece;
      text += '\n';
      first = false;
    }
  }
  return text + helpSettings;
}

std::string parseCommandLine(const std::vector<std::string_view>& args, CommandLine& out) {
  out = CommandLine{};
  std::vector<const OptionInfo*> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::string_view name = arg;
    std::string_view value;
    bool hasValue = false;
    if (arg.starts_with("--")) {
      if (const std::size_t at = arg.find('='); at != std::string_view::npos) {
        name = arg.substr(0, at);
        value = arg.substr(at + 1);
        hasValue = true;
      }
    }
    const OptionInfo* option = findOption(name);
    // A value for an option that takes none makes the whole argument unknown.
    if (option == nullptr || (hasValue && option->value == nullptr))
      return "unknown argument '" + shownValue(arg) + "', see --help";
    if (takesValue(*option) && !hasValue) {
      // The next argument is the value, whatever it looks like: "--line -4,-2,0,1".
      if (i + 1 >= args.size())
        return std::string(option->name) + ": no value; give " + option->value + ", see --help";
      value = args[++i];
      hasValue = true;
    }
    for (const OptionInfo* before : given) {
      if (before == option)
        return (takesValue(*option) || hasValue ? about(*option, value)
                                                : std::string(option->name) + ": ") +
               "given twice; give it once";
    }
    given.push_back(option);
    out.given.emplace_back(option->name, hasValue ? std::string(value) : std::string());
    if (std::string wrong = apply(*option, value, hasValue, out); !wrong.empty())
      return wrong;
  }
  return "";
}

void refuseCommandLine(const std::string& why) {
  warnUser(why);
  std::exit(2);
}

CommandLine& commandLine() {
  static CommandLine theCommandLine;
  return theCommandLine;
}

void readCommandLine(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (std::string wrong = parseCommandLine(args, commandLine()); !wrong.empty())
    refuseCommandLine(wrong);
  if (commandLine().version)
    answer("--version", std::string(programName) + " " + programVersion + "\n");
  if (commandLine().help)
    answer("--help", helpText());
}

std::string settingsProblem() {
  if (!commandLine().plot && plotterSetting() == PlotterSetting::wrong)
    return "SCHNITT_PLOTTER is '" + shownValue(std::getenv("SCHNITT_PLOTTER")) +
           "'; allowed values: on, off (or empty, or unset)";
  return "";
}

void checkSettings() {
  if (std::string wrong = settingsProblem(); !wrong.empty())
    refuseCommandLine(wrong);
}

bool plotterCopyOn() {
  return commandLine().plot || plotterSetting() == PlotterSetting::on;
}

const char* displaySetting(const char** source) {
  if (commandLine().display) {
    if (source != nullptr)
      *source = "--display";
    return commandLine().display->c_str();
  }
  if (source != nullptr)
    *source = "SCHNITT_DISPLAY";
  return std::getenv("SCHNITT_DISPLAY");
}

const char* screenshotSetting() {
  if (commandLine().screenshot)
    return commandLine().screenshot->c_str();
  return std::getenv("SCHNITT_SCREENSHOT");
}

const char* portSetting(const char* variable) {
  if (commandLine().plotPath && std::strcmp(variable, "SCHNITT_LPT1") == 0)
    return commandLine().plotPath->c_str();
  return std::getenv(variable);
}
