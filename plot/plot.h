// The plot library: drawing in world units on the screen, mirrored as HP-GL on the plotter.
//
// All of its state is one record, plotState. The caller sets the scale and the world's lower-left
// corner, starts the plotter and the graphics screen, lays out the world window and the views,
// computes the mappings, and then draws in world units: every step goes to the screen and, while
// plotOutputOn is set, the same step as HP-GL to the plot channel, and to any device added to the
// set of devices (plot/devices.h, the one door to them). Device coordinates are screen pixels (y
// down, 0..639 x 0..479) and plotter units (0.025 mm, y up). A failed I/O check ends the run with
// its run-time error (platform/runtime/runtime.h); no operation here returns one.
#pragma once

#include <cstdint>

#include "platform/numbers/real.h"
#include "platform/numbers/real48.h"
#include "platform/runtime/text.h"
#include "plot/plotter/plotter.h"
#include "plot/types.h"

// -- The run's record -----------------------------------------------------------------------------

// All drawing state of the run, zero at start. The plotter's fields (plotOutputOn, plotOrientation,
// plotChannel, plotFileName, paperCode, paperWidth, paperHeight) are its part, PlotterState.
struct PlotState : PlotterState {
  std::int16_t penColour = 0;        // colour (plotter pen) of frame, axes, ticks and circle
  std::int16_t graphDriver = 0;      // graphics driver number
  std::int16_t graphMode = 0;        // graphics mode number
  String255 driverDir;               // directory of the graphics drivers
  Real cmPerUnit = 0;                // centimetres on paper per world unit
  Real screenAspect = 0;             // a pixel's width over its height
  DeviceRect screenView;             // screen area offered to the drawing
  DeviceRect screenFit;              // the part of screenView the world window fills
  std::int16_t screenMaxX = 0;       // largest screen x
  std::int16_t screenMaxY = 0;       // largest screen y
  std::int16_t screenMaxColour = 0;  // largest colour number
  AxisMap screenMap;                 // world to screen
  DeviceRect plotterView;            // plotter area offered to the drawing
  DeviceRect plotterFit;             // the part of plotterView the world window fills
  AxisMap plotterMap;                // world to plotter
  WorldRect world;                   // the world window
  Real worldWidth = 0;               // x extent of the world window
  Real worldHeight = 0;              // y extent of the world window
  Vec2 currentPoint;                 // current position in world units
  WorldRect clipWindow;              // what worldLine clips against
  bool segmentVisible = false;       // some part of the last clipped segment was inside
};

extern PlotState plotState;

// The library's start-up: the plot channel open on "Lpt1", plot output off, orientation 0,
// currentPoint (0, 0); every other field keeps its value.
void plotLibraryInit();

// -- World window and views -----------------------------------------------------------------------

// The world window from the scale (centimetres on paper per world unit) and world.xmin/ymin: 19.7
// cm high and 10860 : 7910 wide whatever the paper; sets worldWidth, worldHeight, world.xmax/ymax
// and clipWindow. Leaves the cmPerUnit field alone.
void setWorldWindow(Real cmPerUnit);
void setScreenView();   // screenView := (0, 479, 639, 0) whatever the device reports
void setPlotterView();  // plotterView := (0, 0, paperWidth, paperHeight)

// -- The plotter copy -----------------------------------------------------------------------------

// The plotter's set-up and end, each written only while plotOutputOn is set; without it nothing is
// written and nothing set.
void plotterStart();  // plotterReset, then plotterInit
void plotterInit();   // plotterSetUp: the set-up commands and the paper extents
void plotterEnd();    // plotterEndSequence: the pen back in its stall, the plotter reset

// -- World to device ------------------------------------------------------------------------------

// fitScreenMap, and fitPlotterMap while plotOutputOn is set (the plotter map keeps its values
// otherwise).
void computeMappings();
// The world window centred in `view` at the largest scale that fits, a device unit `aspect` times
// as wide as it is high and y growing upwards where `yUp`: the map and the part of the view the
// window fills. Also sets world.xmax/ymax from the extents again.
void fitMap(DeviceRect view, Real aspect, bool yUp, AxisMap& map, DeviceRect& fit);
// The screen map and screenFit: fitMap in screenView, pixels screenAspect wide, y down.
void fitScreenMap();
// The plotter map and plotterFit: fitMap in plotterView, square plotter units, y up.
void fitPlotterMap();
// The device images of a world point, clamped into the world window first: the screen point
// rounded to the nearest pixel, the plotter point truncated; `plotter` is only written while
// plotOutputOn is set.
void worldToDevice(Vec2 p, DevicePoint& screen, DevicePoint& plotter);

// -- Clipping -------------------------------------------------------------------------------------

// Region code bits of a point outside a window.
inline constexpr std::uint8_t outcodeAbove = 8;
inline constexpr std::uint8_t outcodeBelow = 4;
inline constexpr std::uint8_t outcodeRight = 2;
inline constexpr std::uint8_t outcodeLeft = 1;

// The region code of (x, y) against the window into `code`: 0 inside or on an edge, else the bits
// above or below plus right or left.
void outcode(Real x, Real y, std::uint8_t& code, WorldRect window);
// Cuts the segment p1 p2 to the window: the end points are moved onto its edges, and `visible`
// tells whether any part lies in it. A segment wholly outside keeps its second end point.
void clipSegment(Vec2& p1, Vec2& p2, WorldRect window, bool& visible);

// -- Screen and world primitives ------------------------------------------------------------------

void screenMoveTo(DevicePoint point);  // moves the screen position; draws nothing
// A line in `colour` from the screen position to the point, where the position ends.
void screenLineTo(DevicePoint point, std::int16_t colour);
// The outline of a device rectangle counter-clockwise from (left, bottom), where the position
// ends; the device colour is left at `colour`.
void screenRect(DeviceRect rect, std::int16_t colour);
// Moves both devices to the point clamped into the world window; currentPoint := p unclamped.
void worldMoveTo(Vec2 p);
// The part of p q inside clipWindow in `colour` (on the plotter: pen `colour`); sets
// segmentVisible, and currentPoint := the second end point as clipped. The screen position stays.
void worldLine(Vec2 p, Vec2 q, std::int16_t colour);
// The outline of a world rectangle, its corners clamped into the world window but not clipped;
// currentPoint stays.
void worldRect(WorldRect rect, std::int16_t colour);

// -- Frame, axes, ticks ---------------------------------------------------------------------------

// Each draws with a thin pen on the plotter and leaves the default pen there.
void drawWorldFrame();  // the world window's outline; penColour := 8
void drawAxes();        // the lines x = 0 and y = 0 across the window; penColour := 8
// Ticks at whole multiples of the spacings (world units) on both axes, major ones `tickHalfLength`
// to each side, minor ones a third of that; penColour 7 while drawing, 15 afterwards.
void drawTicks(Real48 tickHalfLength, Real48 minorSpacing, Real48 majorSpacing);

// -- Text block -----------------------------------------------------------------------------------

// The first `count` lines (at most ten) in colour 15 from the screen's upper left corner, ten
// pixels apart; on the plotter as labels 140 units apart from the paper's top. A count below 1
// draws no line but still sets the colour (and the plotter's character size).
void writeTextBlock(ReportLines lines, std::int16_t count);

// -- Graphics start and finish --------------------------------------------------------------------

void startGraphics(String255 dir);  // initGraphics with driver and mode 0
// Starts the graphics screen (detection picks driver and mode; the numbers are kept in the record
// until then) and clears it; sets screenMaxX/Y, screenAspect and screenMaxColour. A failed start
// is not looked at here: the first call that needs a screen ends the run.
void initGraphics(std::int16_t driver, std::int16_t mode, String255 dir);
// The plotter's end sequence (with plotOutputOn), the end marker in the lower right corner in
// device colour 8 (penColour stays), a key wait, then the graphics screen closed.
void finishPlot();
void drawEndMarker();  // the end marker alone, in device colour 8 (penColour stays)
void waitForKey();     // throws away the keys pressed so far, then waits for one and takes it
