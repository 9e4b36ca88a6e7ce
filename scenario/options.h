// The scenario's options: the scene's values, how the run answers, and the whole program's table of
// options with the help made from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/numbers/real.h"
#include "platform/runtime/option_reader.h"
#include "scenario/scenario.h"  // Scene

// What the command line asks of the run: the scene, once, and how the run answers for it.
struct RunOptions {
  Scene scene = builtInScene();  // the built-in scene with each value the options give in place
  bool explore = false;          // --explore: change the scene live, then print it
  bool report = false;           // --report: the report lines on standard output
  bool json = false;             // --json: the scene and the answer as JSON
  bool batch = false;            // --batch: scenes from standard input, JSON answers out
  std::string exportPath;        // --export PATH: the screen as SVG or PDF; "" for none
  bool explain = false;          // --explain: how the answer was decided, in English lines
  bool help = false;             // --help: the help, and nothing else
  bool version = false;          // --version: the name and the version, and nothing else
  GivenOptions given;            // every option given, as typed
};

// Every option of the program in the order --help lists them: those of the scenario write into
// `run`, those of the rooms below into their settings. Without `withDefaults` the scene's options
// do not tell their defaults in their texts, which only the help shows: a table only to be read
// from is made without writing the built-in scene's numbers as digits.
OptionTable programOptions(RunOptions& run, bool withDefaults = true);

// The table of programOptions, for whoever lists the options (the help, the manual page's tests).
const OptionTable& commandLineOptions();

// The whole text of --help.
std::string helpText();

// What --version prints: the name and the version, the copyright and the licence.
std::string versionText();

// Reads the program's arguments (without its name) into `run` and the settings of the rooms below.
// Returns "" for a sound command line, else the one line that says what is wrong. A sound one's
// scene can be drawn (it passes sceneProblem) unless --help or --version is given.
std::string parseCommandLine(const std::vector<std::string_view>& args, RunOptions& run);

// The scene's options alone (--line, --circle, --scale, --corner), each value put in its place in
// `scene` (which the caller fills first: builtInScene() for the program's own scene). Returns ""
// for a sound list and a scene the run can draw, else the one line that says what is wrong, with
// `scene` left as it was. Ends nothing and touches no setting.
std::string parseScene(const std::vector<std::string_view>& args, Scene& scene);

// The program's command line: the run's options, or the end of the run for --help and --version
// (status 0) and for a wrong command line (its line on standard error, then the line that points to
// --help, status 2).
RunOptions readCommandLine(int argc, char** argv);

// Farthest from the origin, in world units, that the world window may reach: the tick marks run
// from the origin to the window's edges, and beyond this their number would keep the run drawing
// for minutes, or for ever once a step no longer moves the running value.
extern const Real worldReach;

// "" when the run can draw the scene, else the line that tells the user why not, naming the
// options given that made it so: a world window that reaches beyond worldReach.
std::string sceneProblem(const Scene& scene, const GivenOptions& given);

// The shortest decimal that reads back as x, without its exponent where the plain digits stay
// short (10 rather than 1e+01).
std::string plainDecimal(Real x);
