// What the user can choose before the run starts: the command line and the settings of the
// environment, all read here and checked before anything is opened.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/numbers/real.h"

// The program's name and version, as --version prints them.
extern const char* const programName;
extern const char* const programVersion;

// -- The command line -----------------------------------------------------------------------------

// Everything the command line said; each optional is empty where the option was not given.
struct CommandLine {
  bool help = false;
  bool version = false;
  std::optional<std::array<Real, 4>> line;    // --line PX,PY,DX,DY: point and direction
  std::optional<std::array<Real, 3>> circle;  // --circle CX,CY,R: centre and radius
  std::optional<Real> scale;                  // --scale CM: cm per world unit
  std::optional<std::array<Real, 2>> corner;  // --corner X,Y: the world's lower-left corner
  std::optional<std::string> display;         // --display window|terminal|offscreen
  std::optional<std::string> screenshot;      // --screenshot PATH
  bool plot = false;                          // --plot[=PATH]: the plotter copy on
  std::optional<std::string> plotPath;        // its PATH, in place of the printer port's
  bool report = false;                        // --report: the report lines on standard output
  bool json = false;                          // --json: the scene and the answer as JSON
  bool explore = false;                       // --explore: change the scene live, then print it
  bool verbose = false;                       // --verbose: the display opened, on standard error
  // Each option given, with its value as typed (empty for none), in the order given.
  std::vector<std::pair<std::string, std::string>> given;
};

// One option as --help and the manual page describe it.
struct OptionInfo {
  const char* name;   // "--line"; a short form, if any, in `alias`
  const char* alias;  // "-h" or nullptr
  const char* value;  // "PX,PY,DX,DY", "[=PATH]" for an optional value, nullptr for none
  const char* text;   // what it does and its default, in lines joined by '\n'
};

// Every option, in the order --help lists them.
const std::vector<OptionInfo>& commandLineOptions();

// The whole text of --help.
std::string helpText();

// Reads the arguments (without the program's name) into `options`. Every argument is read before
// any is acted on. Returns "" for a sound command line, else the one line that says what is wrong:
// the option, its value and why. Allocates and reads, but changes nothing else.
std::string parseCommandLine(const std::vector<std::string_view>& args, CommandLine& options);

// One line on standard error and status 2: the end of a run whose command line is wrong.
[[noreturn]] void refuseCommandLine(const std::string& why);

// Reads the program's command line into commandLine(). A wrong one is its line on standard error
// and status 2; --help and --version print to standard output and end with status 0, or, when
// that cannot be written, with one line on standard error and status 1. Returns otherwise.
void readCommandLine(int argc, char** argv);

// The command line read by readCommandLine (or set by whoever runs the program's parts itself).
CommandLine& commandLine();

// -- Settings: an option wins over its environment variable ---------------------------------------

// Checks the settings whose wrong value would change what the run writes: one line on standard
// error and status 2 for the first wrong one. Opens nothing and draws nothing.
void checkSettings();

// "" when the environment's settings are sound, else the line checkSettings would write.
std::string settingsProblem();

// --plot, else SCHNITT_PLOTTER: true for "on"; false when it is unset, empty, "off" or anything
// else.
bool plotterCopyOn();

// --display, else SCHNITT_DISPLAY; nullptr or "" when detection decides. `source` names where the
// value came from, for messages ("--display" or "SCHNITT_DISPLAY").
const char* displaySetting(const char** source = nullptr);

// --screenshot, else SCHNITT_SCREENSHOT; nullptr or "" for no screenshot.
const char* screenshotSetting();

// The path behind a port's variable (SCHNITT_LPT1, SCHNITT_COM1): --plot=PATH for the printer
// port, else the variable's value; nullptr or "" for the port's default device.
const char* portSetting(const char* variable);
