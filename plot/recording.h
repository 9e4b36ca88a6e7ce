// The recording device: every step the screen gets, in the screen's pixels, kept as a picture of
// the screen (platform/screen/picture.h), from which the vector pictures are written. It has no map
// of its own and draws nothing; it reads the `screen` field of each step, where the screen draws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/picture.h"
#include "plot/devices.h"

class RecordingDevice final : public PlotDevice {
 public:
  // The screen's steps since its last clear, as the framebuffer got them.
  const Picture& picture() const { return picture_; }

  void clear() override;
  void moveTo(const DevicePoints& to) override;
  void lineTo(const DevicePoints& to, std::int16_t colour) override;
  void line(const DevicePoints& from, const DevicePoints& to, std::int16_t colour) override;
  void rect(const DevicePoints& low, const DevicePoints& high, std::int16_t colour) override;
  void textStyle(std::int16_t colour) override;
  void text(const DevicePoints& at, std::string_view line) override;
  void endMarker(const EndMarker& lines, std::int16_t colour) override;

 private:
  void lineBetween(DevicePoint from, DevicePoint to, std::int16_t colour);

  Picture picture_;
  DevicePoint position_{};    // the screen's position, where lineTo starts
  std::uint8_t colour_ = 15;  // the screen's colour, which text is drawn in; 15 after its start
};

// Records the screen from now on and writes it to `path` as SVG or PDF (by its ending) each time
// the graphics screen closes, the same frame as the screenshot. A failed write is one line on
// standard error with the system's reason and changes nothing else, as for the screenshot.
void exportScreen(const std::string& path);
// Ends exportScreen's recording: the screen is no longer recorded, nor written when it closes.
void endExport();
