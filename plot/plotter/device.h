// Device coordinates: the two devices the plot library draws on, the screen and the plotter, share
// these types. They sit below the plotter so that its pen commands can take them.
#pragma once

#include <cstdint>

// The device image of a world rectangle: (left, bottom) of its lower-left corner, (right, top) of
// its upper-right corner. On the screen bottom > top; on the plotter top > bottom.
struct DeviceRect {
  std::int16_t left = 0;
  std::int16_t bottom = 0;
  std::int16_t right = 0;
  std::int16_t top = 0;
};

// A point on a device: screen pixels (y down) or plotter units (y up).
struct DevicePoint {
  std::int16_t x = 0;
  std::int16_t y = 0;
};
