// The one door from the plot library to its two devices. A world point is mapped once onto both;
// each drawing step then goes to the screen and, while the plotter copy is on, the same step to the
// plotter. The drawing steps of the library go through here, and nothing else asks whether the
// copy is on.
#pragma once

#include <cstdint>

#include "plot/plot.h"

// A world point's images on the two devices; the plotter's is only set while the copy is on.
struct DevicePoints {
  DevicePoint screen;
  DevicePoint plotter;
};

// Runs a step of the plotter copy, or nothing while the copy is off.
template <typename Step>
void onPlotter(Step step) {
  if (plotState.plotOutputOn)
    step();
}

DevicePoints toDevices(Vec2 p);  // worldToDevice: clamped into the world window, then mapped
// The screen position to the point; the plotter's pen up to it.
void moveOnDevices(DevicePoints to);
// A line from the screen position to the point, where the position ends; the plotter's pen down
// to it in pen `colour`.
void drawOnDevices(DevicePoints to, std::int16_t colour);
// A line between the two points, the screen position left where it is; on the plotter a pen-up
// move to the first and a pen-down move to the second.
void lineOnDevices(DevicePoints from, DevicePoints to, std::int16_t colour);
