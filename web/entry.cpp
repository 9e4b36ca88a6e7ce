// The page's module: the program's offscreen run, one scene at a time, for the page to show.
//
// Each run is the native `schnitt --display offscreen --json <the scene's options>` with standard
// input at its end, in a process that lives on: the same parser and messages, the same drawing,
// report and answer. What the native run writes on standard output and standard error is kept in
// memory (web/files.cpp) and taken from there, the plot file too; a run-time error, which ends the
// native process, ends the run here by an exception caught below, and the next scene draws as ever.
// The functions at the end are all the page calls.
#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>  // EMSCRIPTEN_KEEPALIVE: exported to the page
#else
#define EMSCRIPTEN_KEEPALIVE  // the native build compiles this file only to check it
#endif
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>  // memcpy
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys/events.h"
#include "platform/platform.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/settings.h"
#include "platform/screen/graphics.h"
#include "platform/screen/screenshot.h"  // encodeScreenshot: the PNG the native run writes
#include "plot/plot.h"
#include "plot/plotter/plotter.h"  // openPlotChannel
#include "plot/recording.h"        // exportScreen
#include "scenario/explore_state.h"
#include "scenario/options.h"
#include "scenario/scenario.h"
#include "web/files.h"

namespace {

// The plot file of a run, in the module's memory.
constexpr const char* plotFile = "/tmp/plot.hpgl";

struct LastRun {
  std::string message;      // the refusal's or the run-time error's line, "" after a good run
  std::string report;       // the six report lines of the last good run
  std::string json;         // what --json printed for the last run, its error object too
  std::string commandLine;  // the native command line of the last scene run
  std::string plot;         // the last good run's plot file, "" without the plotter copy
  std::string args;         // the last good run's options, as the page gave them
  Framebuffer frame;        // the screen of the last good run
  // The answer of the last good run is made only when the page asks for it (most runs are
  // never asked, and it is a good part of a run's work): from the run's state, which stays the
  // run's until the next run or exploring frame, with the run's options, --json among them.
  bool answerPending = false;
  RunOptions answerOptions;
  // So are its report and command line (the page draws its first frame before it asks for
  // them), made at the latest before the next run or exploring frame changes that state.
  bool textsPending = false;
};
LastRun& last = *new LastRun;
std::array<std::uint8_t, Framebuffer::width * Framebuffer::height * 4> rgba{};
std::string bytes;  // what the last download function made

// The first line of a text, without its line end.
std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

// The arguments one a line, each ended by a newline, as the page hands them over (a value may
// hold a space then); without a newline, split at runs of spaces as a shell splits a line.
std::vector<std::string> arguments(std::string_view text) {
  std::vector<std::string> out;
  if (text.find('\n') != std::string_view::npos) {
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string_view::npos;
         at = end + 1)
      out.emplace_back(text.substr(at, end - at));
    return out;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos)
      end = text.size();
    out.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// The options the page may give: the scene's, the plotter copy and the answer as text. The
// others choose what a page cannot have (a display, a file, the terminal's exploration).
std::string notInThePage(const GivenOptions& given) {
  for (const auto& [name, value] : given) {
    if (name != "--line" && name != "--circle" && name != "--scale" && name != "--corner" &&
        name != "--plot" && name != "--json" && name != "--report")
      return name + ": not available in the page";
    if (name == "--plot" && !value.empty())
      return "--plot: the page keeps the plot file itself; give --plot without a path";
  }
  return "";
}

// The line a refused command line gives on standard error (the first of its two).
std::string refusal(const std::string& why) {
  return "schnitt: " + shownValue(why);
}

// The frame kept, and as the page's RGBA: each colour number's four bytes from a table, one
// store a pixel (an exploring frame does this each time).
void keepFrame() {
  static const auto colours = [] {
    std::array<std::array<std::uint8_t, 4>, 16> table{};
    for (std::size_t c = 0; c < table.size(); ++c)
      table[c] = {static_cast<std::uint8_t>(paletteRgb[c] >> 16),
                  static_cast<std::uint8_t>(paletteRgb[c] >> 8),
                  static_cast<std::uint8_t>(paletteRgb[c]), 255};
    return table;
  }();
  last.frame = gfxFramebuffer();
  std::uint8_t* out = rgba.data();
  for (const std::uint8_t pair : last.frame.bytes) {  // two pixels, the left one in the high bits
    std::memcpy(out, colours[pair >> 4].data(), 4);
    std::memcpy(out + 4, colours[pair & 15].data(), 4);
    out += 8;
  }
}

// The exploration's own state, the native loop's, fed with the page's events. A run in between (a
// download) sets the plot up for its own scene: the next event draws the exploration's frame again
// first, so that the handles stand where the user sees them.
struct Explorer {
  RunOptions run;  // as the native --explore's: its answer holds the command line
  Exploration state;
  bool on = false;            // started and not ended
  bool current = false;       // the plot is set up for it (no run since its last frame)
  bool held = false;          // the primary button is down: a move drags
  bool textsPending = false;  // the report, command line and JSON not yet taken from the frame
};
Explorer& explorer = *new Explorer;

// The command line's options read and checked as the native start reads and checks them: "" and
// the run's options, or the line the native program would refuse them with. The run is then the
// native one of the same options with its display, its answer and its plot file named.
std::string readOptions(const char* args, RunOptions& run, const std::string& exportTo = "") {
  const std::vector<std::string> typed = arguments(args == nullptr ? "" : args);
  std::string wrong = parseCommandLine({typed.begin(), typed.end()}, run);
  if (wrong.empty())
    wrong = notInThePage(run.given);
  if (!wrong.empty())
    return refusal(wrong);
  std::vector<std::string> full = {"--display=offscreen", "--json"};
  for (const auto& [name, value] : run.given) {
    if (name == "--plot")
      full.push_back(std::string("--plot=") + plotFile);
    else if (name != "--json" && name != "--report")
      full.push_back(name + "=" + value);
  }
  if (!exportTo.empty())
    full.push_back("--export=" + exportTo);
  if (wrong = parseCommandLine({full.begin(), full.end()}, run); !wrong.empty())
    return refusal(wrong);
  if (std::string unsound = settingsProblem(); !unsound.empty())
    return refusal(unsound);
  return "";
}

// Runs a part of the run with standard output and standard error in files, as the native process
// would have written them; its status, 0 where it returned, and the line it ended with.
template <typename Body>
int guarded(Body body, std::string& output) {
  int status = 0;
  takeStandardOutput();  // what came before (a console line between runs) is not the run's
  takeStandardError();
  try {
    body();
  } catch (const RunEnded& end) {
    status = end.status;
  }
  output = takeStandardOutput();
  const std::string errors = takeStandardError();
  if (status != 0) {
    // With --json the report's line comes inside the one object the run writes in its place,
    // as its "report", a line without quotes.
    last.message = firstLine(output.empty() ? errors : output);
    last.json.clear();
    last.answerPending = false;
    constexpr std::string_view report = "\"report\":\"";
    if (const std::size_t at = output.find(report);
        output.starts_with("{\"error\":") && at != std::string::npos) {
      last.json = output;
      const std::size_t from = at + report.size();
      last.message = output.substr(from, output.find('"', from) - from);
    }
  }
  return status;
}

// The last good run's report and command line, from its state while it is still the run's.
void takeRunTexts() {
  if (!last.textsPending)
    return;
  last.textsPending = false;
  last.report = reportText();
  last.commandLine = sceneCommandLine(last.answerOptions.scene);
}

int runOnce(const char* args, const std::string& exportTo = "") {
  takeRunTexts();
  // The plot is set up for this run's scene from here on, and the texts become the run's.
  explorer.current = false;
  explorer.textsPending = false;
  last.answerPending = false;
  RunOptions run;
  if (std::string refused = readOptions(args, run, exportTo); !refused.empty()) {
    last.message = refused;
    return 2;
  }
  removeFile(plotFile);
  // The run as the native one with --json, but for the answer at its end: that is made later,
  // the same text from the same state, if the page asks for it.
  RunOptions quiet = run;
  quiet.json = false;
  std::string output;
  const int status = guarded(
      [&quiet] {
        // As the native start: a run-time error quiets the floating-point traps on its way out,
        // and the keyboard has seen the end of input; each run starts from the start.
        answerErrorsAsJson();
        platformStart();
        plotLibraryInit();
        if (!quiet.exportPath.empty())
          exportScreen(quiet.exportPath);
        runScenario(quiet);
      },
      output);
  if (status != 0) {
    last.commandLine = sceneCommandLine(run.scene);
    return status;
  }
  last.message.clear();
  last.json.clear();
  last.answerPending = true;
  last.textsPending = true;
  last.answerOptions = std::move(run);
  last.plot = plotterCopyOn() ? fileContents(plotFile) : "";
  last.args = args == nullptr ? "" : args;
  keepFrame();
  return 0;
}

// The last good run's scene as a vector picture, SVG or PDF by the ending: the run once more with
// --export, as the native program writes it; its bytes, or none where the run did not write it.
std::string picture(const char* ending) {
  const std::string path = std::string("/tmp/picture.") + ending;
  removeFile(path);
  const std::string args = last.args;
  const std::string message = last.message;
  const int status = runOnce(args.c_str(), path);
  endExport();  // the runs after it record nothing
  if (status != 0) {
    last.message = message;  // the last run's line stays the page's
    return "";
  }
  return fileContents(path);
}

// -- Exploring ------------------------------------------------------------------------------------

// The frame drawn, and what the page shows of it taken.
void exploringFrame(bool overlays) {
  drawExploration(explorer.state, false, overlays);
  explorer.current = true;
}

// The frame at once; its texts only when the page asks for them (most frames of a drag are never
// read as text), made then from the run's state, which is still this frame's: a run in between
// puts its own texts in place and clears the claim.
void keepExploringFrame() {
  last.message.clear();
  last.answerPending = false;
  explorer.textsPending = true;
  keepFrame();
}

void takeExploringTexts() {
  if (!explorer.textsPending)
    return;
  explorer.textsPending = false;
  last.report = reportText();
  last.commandLine = sceneCommandLine(explorer.state.scene);
  // The answer only when asked for, as a run's.
  last.answerPending = true;
  last.answerOptions = explorer.run;
  last.answerOptions.scene = explorer.state.scene;
}

int exploreStart(const char* args) {
  takeRunTexts();
  RunOptions run;
  if (std::string refused = readOptions(args, run); !refused.empty()) {
    last.message = refused;
    return 2;
  }
  explorer.on = false;
  std::string output;
  const int status = guarded(
      [&run] {
        answerErrorsAsJson();
        platformStart();
        plotLibraryInit();
        openPlotChannel(channelLpt1);
        explorer.state = startExploring(run.scene);
        exploringFrame(true);
      },
      output);
  last.commandLine = sceneCommandLine(run.scene);
  if (status != 0)
    return status;
  explorer.run = run;
  explorer.run.explore = true;
  explorer.on = true;
  keepExploringFrame();
  return 0;
}

// The page's event as the program's: kind 1 a key (its code, or 0 and the scan code), 2 a move,
// 3 and 4 the primary button down and up; the page's modifier bits are Shift, Ctrl, Alt.
InputEvent pageEvent(int kind, int a, int b, int mods) {
  InputEvent e;
  e.modifiers = ((mods & 1) != 0 ? modShift : 0) | ((mods & 2) != 0 ? modCtrl : 0) |
                ((mods & 4) != 0 ? modAlt : 0);
  switch (kind) {
    case 1:
      e.kind = InputEvent::Kind::key;
      e.code = static_cast<std::uint8_t>(a);
      e.scan = a == 0 ? static_cast<std::uint8_t>(b) : 0;
      return e;
    case 3:
      e.kind = InputEvent::Kind::press;
      e.button = 1;
      break;
    case 4:
      e.kind = InputEvent::Kind::release;
      e.button = 1;
      break;
    default:
      e.kind = InputEvent::Kind::motion;
      e.button = explorer.held ? 1 : 0;
      break;
  }
  e.x = a;
  e.y = b;
  return e;
}

int exploreEvent(int kind, int a, int b, int mods) {
  if (!explorer.on)
    return -1;
  takeRunTexts();
  const InputEvent e = pageEvent(kind, a, b, mods);
  if (kind == 3)
    explorer.held = true;
  if (kind == 4)
    explorer.held = false;
  ExploreStep step;
  std::string output;
  const int status = guarded(
      [&] {
        if (!explorer.current) {
          platformStart();  // a run in between may have ended in an error: the traps armed again
          exploringFrame(true);
        }
        step = exploreStep(explorer.state, e);
        if (step.ended)
          exploringFrame(false);  // the last frame as a plain run of its numbers draws it
        else if (step.changed)
          exploringFrame(true);
      },
      output);
  if (status != 0) {
    explorer.on = false;
    return -1;
  }
  if (step.ended) {
    explorer.on = false;
    keepExploringFrame();
    return -1;
  }
  if (!step.changed)
    return 0;
  keepExploringFrame();
  return 1;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int schnitt_run(const char* args) {
  return runOnce(args);
}

EMSCRIPTEN_KEEPALIVE int schnitt_explore_start(const char* args) {
  return exploreStart(args);
}

EMSCRIPTEN_KEEPALIVE int schnitt_explore_event(int kind, int a, int b, int mods) {
  return exploreEvent(kind, a, b, mods);
}

EMSCRIPTEN_KEEPALIVE const char* schnitt_message() {
  return last.message.c_str();
}

EMSCRIPTEN_KEEPALIVE const unsigned char* schnitt_rgba() {
  return rgba.data();
}

EMSCRIPTEN_KEEPALIVE const char* schnitt_report() {
  takeRunTexts();
  takeExploringTexts();
  return last.report.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* schnitt_json() {
  takeRunTexts();
  takeExploringTexts();
  if (last.answerPending) {
    last.answerPending = false;
    std::string unused;
    guarded([] { last.json = answerJson(last.answerOptions.scene, last.answerOptions); }, unused);
  }
  return last.json.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* schnitt_command_line() {
  takeRunTexts();
  takeExploringTexts();
  return last.commandLine.c_str();
}

EMSCRIPTEN_KEEPALIVE int schnitt_png() {
  std::string error;
  if (!encodeScreenshot(last.frame, bytes, error))
    bytes.clear();
  return static_cast<int>(bytes.size());
}

EMSCRIPTEN_KEEPALIVE int schnitt_plot() {
  bytes = last.plot;
  return static_cast<int>(bytes.size());
}

EMSCRIPTEN_KEEPALIVE int schnitt_svg() {
  bytes = picture("svg");
  return static_cast<int>(bytes.size());
}

EMSCRIPTEN_KEEPALIVE int schnitt_pdf() {
  bytes = picture("pdf");
  return static_cast<int>(bytes.size());
}

EMSCRIPTEN_KEEPALIVE const unsigned char* schnitt_bytes() {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

EMSCRIPTEN_KEEPALIVE int schnitt_bytes_length() {
  return static_cast<int>(bytes.size());
}
}
