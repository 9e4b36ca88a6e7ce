// The command line and the settings checked at start-up.
#include "platform/settings.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/runtime.h"

#ifndef SCHNITT_VERSION
// Used when the build defines no version of its own; --version then prints "schnitt unknown". A
// definition from the build must carry its own quotes, since it initialises a string pointer
// below.
#define SCHNITT_VERSION "unknown"
#endif

const char* const programName = "schnitt";
const char* const programVersion = SCHNITT_VERSION;

namespace {

// A raw string: line breaks and indentation reach the terminal exactly as typed here. The status 2
// listed for bad arguments and a wrong SCHNITT_PLOTTER is the one usageError() exits with, so the
// two change together.
const char* const helpText =
    R"(Usage: schnitt [--help | --version]

Intersects a straight line with a circle and draws both in a world coordinate system
on a 640 x 480, 16-colour screen, with a frame, axes, tick marks and a six-line report
of the inputs and the result. Waits for one key and ends. With SCHNITT_PLOTTER=on the
whole drawing also goes to the printer port as HP-GL, for a pen plotter or a plot file.

Options:
  -h, --help     print this text and exit
      --version  print the name and the version and exit

Settings (environment):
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
  1              the graphics screen could not be started
  2              an unknown argument, a wrong SCHNITT_PLOTTER, or
                 SCHNITT_DISPLAY=terminal with standard output not a terminal
  3, 4, 5        the plot channel cannot be opened: path not found, too many open
                 files, access denied
  100            reading the plot file name failed (162 on a terminal)
  101            a write to a plot file stored fewer bytes than asked (disk full,
                 file-size limit)
  102, 103       the plot channel has no name, or is not open
  150 + n        device fault n on the plot channel: 152 not ready, 159 out of
                 paper, 160 write fault, 162 general failure
  200, 205, 207  floating-point division by zero, overflow, invalid operation
  128 + n        ended by signal n

Example:
  SCHNITT_PLOTTER=on SCHNITT_LPT1=scene.plt schnitt </dev/null
      runs offscreen or in a window and writes the plot of the run to scene.plt;
      hp2xx -m png -r 270 scene.plt renders it upright.
)";

// The leading :: is needed: this overload hides the global three-argument function, and an
// unqualified call would not compile.
void writeAll(int fd, std::string_view text) {
  ::writeAll(fd, text.data(), text.size());
}

// Ends the process through std::exit, so callers need no return path after it.
[[noreturn]] void usageError(const std::string& text) {
  warnUser(text);
  std::exit(2);
}

// A wrong value is kept apart from off so that checkSettings() can refuse it.
enum class PlotterSetting { off, on, wrong };

// The environment is read afresh at each call. The match is exact and case-sensitive: "off" gives
// off, while "ON" or "1" gives wrong.
PlotterSetting plotterSetting() {
  const char* value = std::getenv("SCHNITT_PLOTTER");
  // The null test comes first because strcmp must not be given a null pointer.
  if (value == nullptr || *value == '\0' || std::strcmp(value, "off") == 0)
    return PlotterSetting::off;
  if (std::strcmp(value, "on") == 0)
    return PlotterSetting::on;
  return PlotterSetting::wrong;
}

}  // namespace

// With "--help --bogus" the loop exits with 2 before any help is printed.
void readCommandLine(int argc, char** argv) {
  // Every argument is looked at before any is acted on: an unknown one anywhere is the error.
  for (int i = 1; i < argc; ++i) {
    // The view makes != compare the text; on plain char pointers it would compare addresses.
    std::string_view arg = argv[i];
    if (arg != "--help" && arg != "-h" && arg != "--version")
      usageError("unknown argument '" + shownValue(arg) + "', see --help");
  }
  // Without arguments argv[1] is null or absent and must not be read.
  if (argc < 2)
    return;
  // The first argument decides: "--version --help" prints the version. The loop has let through
  // just three spellings, so the else branch means -h or --help.
  std::string_view first = argv[1];
  if (first == "--version")
    writeAll(STDOUT_FILENO, std::string(programName) + " " + programVersion + "\n");
  else
    writeAll(STDOUT_FILENO, helpText);
  std::exit(0);
}

// The getenv result is not null in the message, as wrong is returned just for a set, non-empty
// value.
void checkSettings() {
  if (plotterSetting() == PlotterSetting::wrong)
    usageError("SCHNITT_PLOTTER is '" + shownValue(std::getenv("SCHNITT_PLOTTER")) +
               "'; allowed values: on, off (or empty, or unset)");
}

// A wrong value counts as no copy here; the complaint comes from checkSettings().
bool plotterCopyOn() {
  return plotterSetting() == PlotterSetting::on;
}
