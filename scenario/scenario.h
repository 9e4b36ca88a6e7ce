// The scenario program: the fixed scene, its intersection, its drawing and its report.
#pragma once

#include <cstdint>

#include "platform/real.h"
#include "plot/types.h"
#include "scenario/geometry.h"

// -- Scenario state, zero at start ----------------------------------------------------------------

extern Line2 line;             // the straight line; its direction of length 1 after setupScenario
extern Circle2 circle;         // the circle
extern std::int16_t hitCount;  // 0, 1 (tangent) or 2
extern Real param1, param2;    // line parameters of the intersection points, param1 <= param2
extern Vec2 hit1, hit2;        // the intersection points

// Where the graphics device is told to look for its drivers; the device needs none.
extern const char* const driverDirectory;

void runScenario();    // the whole run; ends the process with exit status 0
void setupPlot();      // plot set-up: graphics, world window, mappings, frame, axes, ticks
void setupWorld();     // the part of it after the graphics start: window to ticks
void setupScenario();  // the built-in line and circle

// The run's steps in two halves, for whoever runs them in a process of its own (tests, benchmarks):
// the plot settings of the run (0.5 cm per unit from the world window's corner (-20, -20), the
// plotter copy on or off) and setupPlot, with the plot channel already open; then the scene given,
// intersected, drawn and reported, up to the key wait.
void setupRunPlot(bool plotterCopy);
void drawAndReport();
void showScene();  // the part of it after the scene is set: intersection, drawing, report

// -- Scene drawing --------------------------------------------------------------------------------

// One full turn: the extended value nearest 2 pi, 0xC90FDAA22168C235 x 2^-61.
extern const Real twoPi;

void circlePoint(Circle2 circle, Real t, Real& x, Real& y);  // the point at angle t
// n chords from the start angle to the end angle, from a move to the start point; n < 0 only moves,
// n = 0 draws the start point alone.
void drawCircle(Circle2 circle, Real start, Real end, std::int16_t n);
void drawScene();  // the line in green, the circle in the pen colour

// -- Report ---------------------------------------------------------------------------------------

// The six report lines of the scene and its result as they stand now (lines 7 to 10 empty).
ReportLines reportLines();
void buildReport();  // the report lines onto the screen (and the plotter)
