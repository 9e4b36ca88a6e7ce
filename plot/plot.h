// The plot library: drawing in world units on the screen, mirrored as HP-GL on the plotter.
#pragma once

#include <cstdint>

#include "platform/real.h"
#include "platform/real48.h"
#include "platform/text.h"
#include "plot/plotter/plotter.h"
#include "plot/types.h"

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

// -- World window and views
// ------------------------------------------------------------------------
void setWorldWindow(Real cmPerUnit);  // world size from the scale, corner from world.xmin/ymin
void setScreenView();                 // (0, 479, 639, 0)
void setPlotterView();                // (0, 0, paperWidth, paperHeight)

// -- World to device
// -------------------------------------------------------------------------------
void computeMappings();  // the screen map, and the plotter map while plotOutputOn
void fitScreenMap();
void fitPlotterMap();
void worldToDevice(Vec2 p, DevicePoint& screen, DevicePoint& plotter);  // clamps, then maps

// -- Clipping and world primitives
// -----------------------------------------------------------------
inline constexpr std::uint8_t outcodeAbove = 8;
inline constexpr std::uint8_t outcodeBelow = 4;
inline constexpr std::uint8_t outcodeRight = 2;
inline constexpr std::uint8_t outcodeLeft = 1;

void outcode(Real x, Real y, std::uint8_t& code, WorldRect window);
void clipSegment(Vec2& p1, Vec2& p2, WorldRect window, bool& visible);
void screenMoveTo(DevicePoint point);
void screenLineTo(DevicePoint point, std::int16_t colour);
void screenRect(DeviceRect rect, std::int16_t colour);
void worldMoveTo(Vec2 p);
void worldLine(Vec2 p, Vec2 q, std::int16_t colour);
void worldRect(WorldRect rect, std::int16_t colour);

// -- Frame, axes, ticks
// ----------------------------------------------------------------------------
void drawWorldFrame();
void drawAxes();
void drawTicks(Real48 tickHalfLength, Real48 minorSpacing, Real48 majorSpacing);

// -- Text block
// ------------------------------------------------------------------------------------
void writeTextBlock(ReportLines lines, std::int16_t count);

// -- Graphics start and finish
// ---------------------------------------------------------------------
void startGraphics(String255 dir);
void initGraphics(std::int16_t driver, std::int16_t mode, String255 dir);
void finishPlot();
void waitForKey();
