// The scenario program: the fixed scene, its intersection, its drawing and its report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/numbers/real.h"
#include "plot/types.h"
#include "scenario/geometry.h"

// -- Scenario state, zero at start ----------------------------------------------------------------

extern Line2 line;             // the straight line; its direction of length 1 after setupScenario
extern Circle2 circle;         // the circle
extern std::int16_t hitCount;  // 0, 1 (tangent) or 2
extern Real param1, param2;    // line parameters of the intersection points, param1 <= param2
extern Vec2 hit1, hit2;        // the intersection points
// What the last intersection computed on its way, for --explain and the JSON's "solver".
extern IntersectionSteps intersectionSteps;

// Where the graphics device is told to look for its drivers; the device needs none.
extern const char* const driverDirectory;

// -- The scene ------------------------------------------------------------------------------------

// What a run shows: the line as given (its direction before it is scaled to length 1), the
// circle, the scale and the world window's lower-left corner.
struct Scene {
  Line2 line;
  Circle2 circle;
  Real cmPerUnit = 0;
  struct {
    Real xmin = 0;
    Real ymin = 0;
  } world;
};

// The scene built into the program: the line through (-3.99999999, -2) with direction (0, 1), the
// circle around (6, 0) with radius 10, 0.5 cm per unit, the corner (-20, -20).
Scene builtInScene();

// What the command line asks of the run (scenario/options.h).
struct RunOptions;

// -- The run --------------------------------------------------------------------------------------

// The whole run of the scene the command line gives: the plot channel opened, the scene drawn, the
// key wait (or the exploration), the channel closed and the answer written. Returns when the run
// ended well; the program then ends with status 0.
void runScenario(const RunOptions& options);
void setupPlot();   // plot set-up: graphics, world window, mappings, frame, axes, ticks
void setupWorld();  // the part of it after the graphics start: window to ticks
// The scenario state from the scene: line and circle, the direction scaled, the results zero as
// at the start of a run.
void setupScenario(const Scene& scene);
void setupScenario();  // the built-in line and circle

// The run's steps in two halves, for whoever runs them in a process of its own (tests, benchmarks,
// a redraw of a changed scene): the scene's plot settings (its scale and corner, the plotter copy
// on or off) and setupPlot, with the plot channel already open; then the scene's line and circle
// set up, intersected, drawn and reported, up to the key wait.
void setupRunPlot(const Scene& scene, bool plotterCopy);
void drawAndReport(const Scene& scene);
// Both, in this order: everything a run draws, on the screen and the plotter.
void runScene(const Scene& scene, bool plotterCopy);
// One frame of the scene as a run shows it at its key wait: runScene (whose graphics start clears
// a screen that is on already), then the plotter's end sequence and the end marker. An
// exploration draws each of its frames with it; with the plotter copy on it writes the whole plot.
void drawSceneFrame(const Scene& scene, bool plotterCopy);
// As above, with the built-in scene.
void setupRunPlot(bool plotterCopy);
void drawAndReport();
void showScene();  // the part of drawAndReport after the scene is set: intersection, drawing,
                   // report

// -- Scene drawing --------------------------------------------------------------------------------

// One full turn: the extended value nearest 2 pi, 0xC90FDAA22168C235 x 2^-61.
extern const Real twoPi;

void circlePoint(Circle2 circle, Real t, Real& x, Real& y);  // the point at angle t
// n chords from the start angle to the end angle, from a move to the start point; n < 0 only moves,
// n = 0 draws the start point alone.
void drawCircle(Circle2 circle, Real start, Real end, std::int16_t n);
// The cosine and sine that drawCircle takes from its table for angle i (0 to 80) of the scene's
// circle, from 0 to twoPi in 80 chords: made by the compiler, the values of realCos and realSin.
void fullTurnCosSin(int i, Real& cos, Real& sin);
void drawScene();  // the line in green, the circle in the pen colour

// -- The answer as text ---------------------------------------------------------------------------

// The six report lines as they are drawn, each ended by a newline.
std::string reportText();
// One line of JSON: the scene as given (the line's direction also as scaled), the world window, the
// answer (hits, and each point with its line parameter) and the six report lines. Every number is
// an object of "exact", digits that read back as the same extended value, and "double", the
// nearest double or null beyond the double range.
// After an exploration, the command line that draws its scene again is one more member.
std::string answerJson(const Scene& scene, const RunOptions& options);
// The same with the report lines given, as the run has just made them (builtReport).
std::string answerJson(const Scene& scene, const RunOptions& options, const ReportLines& report);
// The same written at the end of `out`.
void appendAnswerJson(std::string& out, const Scene& scene, const RunOptions& options,
                      const ReportLines& report);
// After a run of the scene: the report (--report) or the JSON (--json) on standard output, nothing
// without either. A write that fails is one line on standard error and status 1.
void writeAnswer(const Scene& scene, const RunOptions& options);
// With --json: every end of the run with a report (a run-time error, the graphics screen that did
// not start) writes one JSON object instead of the report's line alone: {"error": {"code",
// "report", "meaning", "location"}, "version"}.
void answerErrorsAsJson();
// That object, ended by a newline, for a run that ended with this status and report line.
std::string errorJson(int status, std::string_view line);
// The command line that draws the scene again, each number as the shortest decimal that reads
// back as the same extended value; the scale and the corner only where they are not the built-in
// ones.
std::string sceneCommandLine(const Scene& scene);
// After an exploration: its scene's command line as a line of its own on standard output, where
// the JSON does not hold it (--json); a failed write is one line on standard error.
void writeCommandLine(const Scene& scene, const RunOptions& options);

// -- Report ---------------------------------------------------------------------------------------

// The six report lines of the scene and its result as they stand now (lines 7 to 10 empty).
ReportLines reportLines();
void buildReport();  // the report lines onto the screen (and the plotter)
// The lines the last buildReport wrote: the scene's report until the state changes.
const ReportLines& builtReport();
