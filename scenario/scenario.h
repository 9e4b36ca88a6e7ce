// The scenario program: the fixed scene, its intersection, its drawing and its report.
#pragma once

#include <cstdint>

#include "platform/real.h"
#include "plot/types.h"
#include "scenario/geometry.h"

// -- Scenario state, zero at start
// -----------------------------------------------------------------
extern Line2 line;             // the straight line; its direction of length 1 after setupScenario
extern Circle2 circle;         // the circle
extern std::int16_t hitCount;  // 0, 1 (tangent) or 2
extern Real param1, param2;    // line parameters of the intersection points, param1 <= param2
extern Vec2 hit1, hit2;        // the intersection points

void runScenario();    // the whole run; ends the process with exit status 0
void setupPlot();      // plot set-up: graphics, world window, mappings, frame, axes, ticks
void setupScenario();  // the built-in line and circle

// -- Scene drawing
// ---------------------------------------------------------------------------------
void circlePoint(Circle2 circle, Real t, Real& x, Real& y);
void drawCircle(Circle2 circle, Real start, Real end, std::int16_t n);
void drawScene();

// -- Report
// ----------------------------------------------------------------------------------------
void buildReport();
