// The plane and device types shared by the plot library and its callers.
#pragma once

#include <array>
#include <cstdint>

#include "platform/real.h"
#include "platform/text.h"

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

// The device image of a world rectangle: (left, bottom) of its lower-left corner, (right, top) of
// its upper-right corner. On the screen bottom > top; on the plotter top > bottom.
struct DeviceRect {
  std::int16_t left = 0;
  std::int16_t bottom = 0;
  std::int16_t right = 0;
  std::int16_t top = 0;
};

struct DevicePoint {
  std::int16_t x = 0;
  std::int16_t y = 0;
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
