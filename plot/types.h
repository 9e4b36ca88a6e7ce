// The plane and device types shared by the plot library and its callers; the device types live
// in plot/plotter/device.h, below the plotter, whose pen commands take them.
#pragma once

#include <array>
#include <cstdint>

#include "platform/numbers/real.h"
#include "platform/runtime/text.h"
#include "plot/plotter/device.h"  // DeviceRect, DevicePoint

// A point or vector of the plane, in world units.
struct Vec2 {
  Real x = 0;
  Real y = 0;
};

// A world rectangle: lower-left corner, then upper-right corner.
struct WorldRect {
  Real xmin = 0;
  Real ymin = 0;
  Real xmax = 0;
  Real ymax = 0;
};

// World to device: x' = offsetX + scaleX x; screen y' = offsetY - scaleY y, plotter y' = offsetY +
// scaleY y. The offsets are whole numbers.
struct AxisMap {
  Real offsetX = 0;
  Real offsetY = 0;
  Real scaleX = 0;
  Real scaleY = 0;
};

// A block of ten text lines of at most 80 characters; line i of the block is element i - 1.
using ReportLine = ShortText<80>;
using ReportLines = std::array<ReportLine, 10>;
