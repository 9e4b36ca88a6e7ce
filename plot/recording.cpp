// The recording device, and the picture of the screen written when the screen closes.
#include "plot/recording.h"

#include "platform/runtime/runtime.h"
#include "platform/screen/graphics.h"

// Each step as the screen's end (plot/devices.cpp) draws it: the colour as gfxSetColour keeps it,
// lines between the points it gets, the rectangle as screenRect draws it.

void RecordingDevice::clear() {
  picture_.clear();
  position_ = DevicePoint{};
}

void RecordingDevice::moveTo(const DevicePoints& to) {
  position_ = to.screen;
}

void RecordingDevice::lineTo(const DevicePoints& to, std::int16_t colour) {
  lineBetween(position_, to.screen, colour);
  position_ = to.screen;
}

void RecordingDevice::line(const DevicePoints& from, const DevicePoints& to, std::int16_t colour) {
  lineBetween(from.screen, to.screen, colour);
}

void RecordingDevice::rect(const DevicePoints& low, const DevicePoints& high, std::int16_t colour) {
  const DevicePoint corners[] = {
      {high.screen.x, low.screen.y}, high.screen, {low.screen.x, high.screen.y}, low.screen};
  position_ = low.screen;
  for (const DevicePoint& corner : corners) {
    lineBetween(position_, corner, colour);
    position_ = corner;
  }
}

void RecordingDevice::textStyle(std::int16_t colour) {
  colour_ = static_cast<std::uint8_t>(colour & 15);
}

void RecordingDevice::text(const DevicePoints& at, std::string_view line) {
  picture_.text(colour_, at.screen.x, at.screen.y, line);
}

void RecordingDevice::endMarker(const EndMarker& lines, std::int16_t colour) {
  for (const DeviceLine& l : lines)
    lineBetween(l.from, l.to, colour);
}

void RecordingDevice::lineBetween(DevicePoint from, DevicePoint to, std::int16_t colour) {
  colour_ = static_cast<std::uint8_t>(colour & 15);
  picture_.line(colour_, from.x, from.y, to.x, to.y);
}

namespace {

RecordingDevice& recording() {
  static RecordingDevice& device =
      *new RecordingDevice;  // kept to the end of the run, stop included
  return device;
}

std::string& exportPath() {
  static std::string& path = *new std::string;
  return path;
}

void writeExport() {
  if (exportPath().empty())
    return;
  std::string error;
  if (!writePicture(recording().picture(), exportPath(), error))
    warnUser("export not written to " + exportPath() + ": " + error);
}

}  // namespace

void exportScreen(const std::string& path) {
  exportPath() = path;
  addPlotDevice(recording());
  gfxOnClose(writeExport);
}

void endExport() {
  removePlotDevice(recording());
  exportPath().clear();
}
