// The scenario's options and the program's table of options: the scene's values and their checks,
// the answer's forms, and the help made from the table.
#include "scenario/options.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/display/display.h"  // addDisplayOptions
#include "platform/numbers/decimal.h"
#include "platform/runtime/runtime.h"   // shownValue
#include "platform/runtime/settings.h"  // addSettingOptions, programName
#include "platform/screen/picture.h"    // pictureFormatOf

// Turns command-line text into a RunOptions or a Scene through a table whose entries pair each
// option's help text with a handler that checks the value and stores it. The handlers write
// through references, so the object a table was built for must outlive the table. parseCommandLine
// builds a table for its caller's RunOptions, while parseScene keeps one bound to a static Scene
// and copies scenes in and out. Each handler judges its own value; sceneProblem then checks the
// window that scale and corner make together, against worldReach. Problems travel as text, empty
// for success, up to readCommandLine, which refuses the command line with them.
const Real worldReach = 1e6;

namespace {

// The text ends with a line break, so the option list that helpText appends starts on a line of
// its own.
const char* const helpIntro =
    R"(Usage: schnitt [OPTION]...

Intersects a straight line with a circle and draws both in a world coordinate system
on a 640 x 480, 16-colour screen, with a frame, axes, tick marks and a six-line report
of the inputs and the result. Waits for one key and ends. With SCHNITT_PLOTTER=on the
whole drawing also goes to the printer port as HP-GL, for a pen plotter or a plot file.

Options (a long option may be shortened to any beginning that names it alone; a value
follows after '=' or as the next argument; a number is a decimal such as 2, -4.5 or
1e-3, and a list is numbers joined by commas, without blanks; -- ends the options):
)";

// The raw string opens with a line break, so "Exit status:" starts on a new line whatever the text
// before it ends with.
const char* const helpStatusesAndExamples =
    R"(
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

// The defaults as the help tells them; "" for a table that is only read from (`told` false).
std::string list(bool told, std::initializer_list<Real> values) {
  // This spares parseCommandLine the conversion of every default to digits. The descriptions then
  // break off after "default ", so a table built this way must not be used for the help.
  if (!told)
    return "";
  std::string out;
  // Commas without blanks, the form the options themselves take, so a default can be copied from
  // the help as a value.
  for (Real v : values)
    out += (out.empty() ? "" : ",") + plainDecimal(v);
  return out;
}

// The scene's four options, each value put into `scene`, the defaults told from the built-in one
// (where `withDefaults`).
void addSceneOptions(OptionTable& table, Scene& scene, bool withDefaults = true) {
  // The built-in scene serves only the help texts and may go when this function returns. The
  // handlers keep a reference to `scene` alone.
  const Scene builtIn = builtInScene();
  const Line2& l = builtIn.line;
  table.push_back(
      {"--line", nullptr, "PX,PY,DX,DY",
       "the line through the point (PX, PY) with the direction (DX, DY),\n"
       "which the run scales to length 1; default " +
           list(withDefaults, {l.base.x, l.base.y, l.dir.x, l.dir.y}),
       [&scene](const OptionInfo& self, std::string_view value, bool) {
         // The numbers land in a local array first, so a refused value leaves the line in `scene`
         // as it was.
         std::array<Real, 4> v{};
         if (std::string wrong = readNumberList(self, value, v.data()); !wrong.empty())
           return wrong;
         // Sizes without signs, so that 0,-1 is as good a direction as 0,1. One component of 0.001
         // or more is enough: 0.0005,0.002 passes, 0.0005,-0.0009 is refused. The exact zero is
         // tested first because the test for short directions would catch it too, with a less
         // fitting message.
         const Real dx = realAbs(v[2]);
         const Real dy = realAbs(v[3]);
         if (dx == 0 && dy == 0)
           return aboutValue(self, value) + "the direction (DX, DY) has length 0";
         // The run scales the direction by its length with 1e-12 added under the root: a
         // direction much shorter than 1e-3 would stay visibly shorter than 1, and the
         // intersection, which takes it as of length 1, would be wrong.
         if (dx < 0.001_r && dy < 0.001_r)
           return aboutValue(self, value) +
                  "the direction (DX, DY) is too short to scale to length 1; give DX or DY of at "
                  "least 0.001 in size";
         // The direction is stored as given, not scaled: 2,0 stays (2, 0) in the scene. Code that
         // needs length 1 must scale it first.
         scene.line = Line2{{v[0], v[1]}, {v[2], v[3]}};
         return std::string();
       }});
  const Circle2& c = builtIn.circle;
  table.push_back({"--circle", nullptr, "CX,CY,R",
                   "the circle around (CX, CY) with the radius R; default " +
                       list(withDefaults, {c.centre.x, c.centre.y, c.radius}),
                   [&scene](const OptionInfo& self, std::string_view value, bool) {
                     std::array<Real, 3> v{};
                     if (std::string wrong = readNumberList(self, value, v.data()); !wrong.empty())
                       return wrong;
                     // Written as a negation so that a NaN would be refused too: every ordering
                     // comparison with it is false, and v[2] <= 0 would let it through.
                     if (!(v[2] > 0))
                       return aboutValue(self, value) + "the radius R must be greater than 0";
                     scene.circle = Circle2{{v[0], v[1]}, v[2]};
                     return std::string();
                   }});
  table.push_back({"--scale", nullptr, "CM",
                   "centimetres on paper per world unit: the world window is 19.7 cm\n"
                   "high and 27.05 cm wide at this scale; default " +
                       list(withDefaults, {builtIn.cmPerUnit}),
                   [&scene](const OptionInfo& self, std::string_view value, bool) {
                     Real v = 0;
                     if (std::string wrong = readNumberList(self, value, &v); !wrong.empty())
                       return wrong;
                     // sceneProblem divides by the scale and relies on this check, which keeps 0
                     // and negative values out of the scene.
                     if (!(v > 0))
                       return aboutValue(self, value) + "the scale CM must be greater than 0";
                     scene.cmPerUnit = v;
                     return std::string();
                   }});
  table.push_back({"--corner", nullptr, "X,Y",
                   "the world window's lower-left corner; default " +
                       list(withDefaults, {builtIn.world.xmin, builtIn.world.ymin}),
                   [&scene](const OptionInfo& self, std::string_view value, bool) {
                     std::array<Real, 2> v{};
                     if (std::string wrong = readNumberList(self, value, v.data()); !wrong.empty())
                       return wrong;
                     // Only the corner is set, not the opposite edges: they depend on the scale,
                     // which may come later on the command line. sceneProblem works them out once
                     // all options are read, so the order of --scale and --corner does not matter.
                     scene.world.xmin = v[0];
                     scene.world.ymin = v[1];
                     return std::string();
                   }});
}

// How the run answers: the report or the JSON on standard output, the exploration.
void addAnswerOptions(OptionTable& table, RunOptions& run) {
  // Makes the handler for --report or --json, which differ only in the flag they set. The returned
  // handler refers to `run` and its member, not to anything local here, so it stays usable as long
  // as `run` lives.
  auto oneOf = [&run](bool& which) {
    return [&run, &which](const OptionInfo&, std::string_view, bool) {
      if (run.report || run.json)
        return std::string(
            "--report and --json: give one of them; --json holds the report lines too");
      // The address tells which flag this handler serves: --explain excludes --json but goes
      // together with --report.
      if (&which == &run.json && run.explain)
        return std::string(
            "--explain and --json: give one of them; --json holds the solver's steps too");
      which = true;
      return std::string();
    };
  };
  table.push_back({"--report", nullptr, nullptr,
                   "at the end, the six report lines on standard output as drawn",
                   oneOf(run.report)});
  table.push_back({"--json", nullptr, nullptr,
                   "at the end, one line of JSON on standard output instead: the scene,\n"
                   "the world window, the answer and the report lines; each number as\n"
                   "{\"exact\": digits that read back bit for bit, \"double\": a double}",
                   oneOf(run.json)});
  table.push_back({"--explain", nullptr, nullptr,
                   "at the end, how the answer was decided, in a few lines on standard\n"
                   "output: the quadratic's a, b and c, its discriminant against the\n"
                   "tolerance, the centre's distance from the line and the points, each\n"
                   "number with the digits that read back bit for bit (--json holds the\n"
                   "same as its member solver)",
                   [&run](const OptionInfo&, std::string_view, bool) {
                     // The same conflict is tested in both handlers because each sees only what
                     // came before it: "--json --explain" is caught here, "--explain --json" in
                     // oneOf.
                     if (run.json)
                       return std::string(
                           "--explain and --json: give one of them; --json holds the solver's "
                           "steps too");
                     run.explain = true;
                     return std::string();
                   }});
  table.push_back({"--explore", nullptr, nullptr,
                   "instead of ending at the first key, move the line and the circle\n"
                   "with the arrow keys (Tab selects, Shift x10, Alt or Ctrl /100, + and -\n"
                   "the radius, r resets, p plots, d the centre's distance, ? or F1 the\n"
                   "keys) or the mouse, until Esc, q or Ctrl-C; then print the scene as\n"
                   "the command line that draws it again (with --json, as the object's\n"
                   "member commandLine)",
                   [&run](const OptionInfo&, std::string_view, bool) {
                     run.explore = true;
                     return std::string();
                   }});
  table.push_back({"--batch", nullptr, nullptr,
                   "many scenes at once: each line of standard input holds one scene's\n"
                   "options (--line, --circle, --scale, --corner), and each gets one line\n"
                   "of JSON on standard output, the object --json writes for them, or\n"
                   "{\"error\": ...} for a refused line or a run-time error; nothing is\n"
                   "drawn; status 2 when a line was refused",
                   [&run](const OptionInfo&, std::string_view, bool) {
                     // Only the flag is set here. Whether the other options given may stand beside
                     // --batch is decided in main, where batchProblem gets the list of them.
                     run.batch = true;
                     return std::string();
                   }});
}

// The screen as a vector picture, written from the drawing steps when the graphics screen closes.
void addExportOption(OptionTable& table, RunOptions& run) {
  table.push_back({"--export", nullptr, "PATH",
                   "write the screen there as SVG or PDF, by the ending of PATH (.svg\n"
                   "or .pdf), when the graphics screen closes; default: none",
                   [&run](const OptionInfo& self, std::string_view value, bool) {
                     // The ending is judged while the command line is read, so a wrong one is
                     // refused before anything is drawn and not when the screen closes.
                     if (pictureFormatOf(value) == PictureFormat::none)
                       return aboutValue(self, value) +
                              "give a path ending in .svg or .pdf for the picture";
                     run.exportPath = std::string(value);
                     return std::string();
                   }});
}

}  // namespace

// The table refers to `run` and must not be used after it is gone. The display and setting options
// are added without `run`, so what they set is not found in it.
OptionTable programOptions(RunOptions& run, bool withDefaults) {
  OptionTable table;
  addStandardOptions(table, run.help, run.version);
  addSceneOptions(table, run.scene, withDefaults);
  addAnswerOptions(table, run);
  addDisplayOptions(table);
  addSettingOptions(table);
  addExportOption(table, run);
  return table;
}

// The help's table, made at the first call with the defaults told. Its handlers need a target, so
// `unused` is declared first and lives as long as the table; no run reads its values.
const OptionTable& commandLineOptions() {
  static RunOptions unused;
  static const OptionTable table = programOptions(unused);
  return table;
}

std::string helpText() {
  return std::string(helpIntro) + optionsHelp(commandLineOptions()) + "\n" + settingsHelp +
         helpStatusesAndExamples;
}

std::string versionText() {
  // GNU's form: the name and the version, the copyright, the licence in one line.
  return std::string(programName) + " " + programVersion + "\n" + programCopyright + "\n" +
         "License " + programLicense + ": free to use, change and pass on; there is NO WARRANTY.\n";
}

// Returns "" or the reason for refusal. The handlers write straight into `run`, so after a refusal
// it may already hold some of the options and must not be used as a result; parseScene, in
// contrast, leaves its scene untouched.
std::string parseCommandLine(const std::vector<std::string_view>& args, RunOptions& run) {
  run = RunOptions{};
  forgetOverrides();
  const OptionTable table = programOptions(run, false);  // read from only: --help has its own
  if (std::string wrong = readOptions(table, args, run.given); !wrong.empty())
    return wrong;
  // Help and version need no drawable scene, so they skip the window check. A value its handler
  // refuses has already been reported by then, even beside --help.
  if (run.help || run.version)
    return "";
  return sceneProblem(run.scene, run.given);
}

std::string parseScene(const std::vector<std::string_view>& args, Scene& scene) {
  // The table is made once: its texts hold the built-in scene's numbers as digits, which take
  // longer to write than a line of --batch takes to read.
  static Scene read;
  // The handlers are bound to `read` for good, so each call must assign into that object. As it is
  // shared by all calls, two of them must not run at the same time.
  static const OptionTable table = [] {
    OptionTable scenes;
    addSceneOptions(scenes, read);
    return scenes;
  }();
  // The caller's scene supplies whatever the options leave out: with only --circle given, line,
  // scale and corner stay the caller's. Without this copy, values from the previous call would
  // remain.
  read = scene;
  GivenOptions given;
  if (std::string wrong = readOptions(table, args, given); !wrong.empty())
    return wrong;
  if (std::string wrong = sceneProblem(read, given); !wrong.empty())
    return wrong;
  // Reached only after both checks, so a refused line never changes the caller's scene.
  scene = read;
  return "";
}

RunOptions readCommandLine(int argc, char** argv) {
  RunOptions run;
  // The first argument is the program's name and is skipped. The views point into argv, which
  // lasts for the whole run.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (std::string wrong = parseCommandLine(args, run); !wrong.empty())
    refuseCommandLine(wrong);
  // Tested before --help, so the version is the answer when both are given.
  if (run.version)
    answerAndEnd("--version", versionText());
  if (run.help)
    answerAndEnd("--help", helpText());
  return run;
}

std::string sceneProblem(const Scene& scene, const GivenOptions& given) {
  // The window's size as setWorldWindow makes it, near enough for a bound. The floating-point
  // unit is not armed yet: a scale so small that the width overflows gives an infinity, which is
  // beyond the reach as well.
  const Real width = (9.85_r / (scene.cmPerUnit * (Real{7910} / 10860))) * 2;
  // At 1 cm per unit the height is 19.7 units and the width 19.7 * 10860 / 7910, about 27.05; at
  // 0.5 both double. With the corner at 0,0 a scale of 0.00001 gives a width of about 2.7 million,
  // which is refused.
  const Real height = (9.85_r / scene.cmPerUnit) * 2;
  const Real xmax = scene.world.xmin + width;
  const Real ymax = scene.world.ymin + height;
  Real reach = 0;
  // The coordinate farthest from 0 in a rectangle lies on one of its edges, so these four values
  // are enough. The corner -30,-5 at scale 1 gives -30, -2.95, -5 and 14.7, hence a reach of 30.
  for (Real v : {scene.world.xmin, xmax, scene.world.ymin, ymax}) {
    if (realAbs(v) > reach)
      reach = realAbs(v);
  }
  if (reach <= worldReach)
    return "";
  std::string named;
  // Only scale and corner shape the window, so only these are named, and only where they were
  // given. Both together read like "--scale '0.00001' with --corner '5,5'". The comparison needs
  // the full option names in `given`.
  for (const auto& [name, value] : given) {
    if (name == "--scale" || name == "--corner")
      named += (named.empty() ? "" : " with ") + name + " '" + shownValue(value) + "'";
  }
  // Seven significant digits with sign and exponent fit well within 32 characters, and an infinite
  // reach is written as "inf".
  char far[32];
  std::snprintf(far, sizeof far, "%.7Lg", static_cast<long double>(reach));
  // The limit goes through an integer because std::to_string would add six decimals to a
  // floating-point value.
  return named + ": the world window would reach " + far +
         " units from the origin; its tick marks are drawn for at most " +
         std::to_string(static_cast<long long>(worldReach));
}
