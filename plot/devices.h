// The one door from the plot library to its devices, as a tee. The library keeps the set of
// devices of the run: the screen, always; the plotter while plotState.plotOutputOn is set; and any
// device added below (a recording of the screen's picture, for one). Every drawing step goes
// through the set to each device in that order, so no drawing code asks which devices there are.
//
// How a device receives a step in its device coordinates: the library maps a world point once per
// step, each device with a map of its own writing its image into its field of DevicePoints (the
// screen's in pixels, y down, 0..639 x 0..479; the plotter's in plotter units, 0.025 mm, y up).
// Every device then gets the same DevicePoints and draws at the image of its kind. Positions that
// are no world point (a text line's corner, the end marker) come laid out by the library in the
// same way. A device that records the screen's picture has no map of its own: it reads the
// `screen` field of each step, which is exactly where the screen draws.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "plot/plot.h"

// A world point's images on the devices; the plotter's is only set while the copy is on.
struct DevicePoints {
  DevicePoint screen;
  DevicePoint plotter;
};

// A line between two points of one device.
struct DeviceLine {
  DevicePoint from;
  DevicePoint to;
};

// The end marker's lines in screen pixels, drawn in this order.
using EndMarker = std::array<DeviceLine, 6>;

// -- A device -------------------------------------------------------------------------------------

// One device of the set. The steps without a body here are drawing steps every device answers (a
// device may answer one with nothing, saying why); the others do nothing on a device without them.
// A step that cannot be done ends the run with its run-time error, as the rest of the library.
class PlotDevice {
 public:
  virtual ~PlotDevice() = default;

  // Its map from the world window, where it has one of its own (computeMappings).
  virtual void fitMap() {}
  // Its image of a world point already clamped into the world window, into its field of `to`.
  virtual void mapPoint(const Vec2& /*p*/, DevicePoints& /*to*/) {}

  // The plotter's sequences: back to the power-on state, the set-up with the paper extents, the
  // end with the pen back in its stall.
  virtual void reset() {}
  virtual void setUp() {}
  virtual void end() {}

  // The whole picture cleared to the background, the position at its origin.
  virtual void clear() = 0;
  // The position to the point; draws nothing.
  virtual void moveTo(const DevicePoints& to) = 0;
  // A line in `colour` from the position to the point, where the position ends.
  virtual void lineTo(const DevicePoints& to, std::int16_t colour) = 0;
  // A line in `colour` between the two points; the screen's position stays where it was, the
  // plotter's pen is left at `to`.
  virtual void line(const DevicePoints& from, const DevicePoints& to, std::int16_t colour) = 0;
  // The outline of the rectangle with corners `low` (lower left) and `high` (upper right),
  // counter-clockwise from `low`, where the position ends.
  virtual void rect(const DevicePoints& low, const DevicePoints& high, std::int16_t colour) = 0;
  // The thin pen for what follows, and the default pen again.
  virtual void thinPen() {}
  virtual void defaultPen() {}
  // The look of the text that follows: the screen takes the colour, the plotter its character size.
  virtual void textStyle(std::int16_t colour) = 0;
  // One line of text at the point: on the screen its upper left corner, in the colour the last
  // step left set (textStyle's, in the text block); on the plotter where the label starts.
  virtual void text(const DevicePoints& at, std::string_view line) = 0;
  // The screen's sign that the plot is complete, its lines in screen pixels in `colour`.
  virtual void endMarker(const EndMarker& lines, std::int16_t colour) = 0;
  // The picture is complete: the screen closes (and its screenshot is written).
  virtual void close() {}
};

// -- The set of devices ---------------------------------------------------------------------------

// A device into the set after the screen and the plotter, until it is removed; one already in the
// set is not added twice. The set refers to the device: it must outlive its time in the set.
void addPlotDevice(PlotDevice& device);
// Out of the set; nothing when it is not in it. Neither is called from within a step.
void removePlotDevice(PlotDevice& device);

// -- The steps, each to every device of the set ---------------------------------------------------

// A world point clamped into the world window, then each device's image of it (mapping.cpp); the
// value form of worldToDevice.
DevicePoints toDevices(Vec2 p);
// Each device with a map of its own writes its image of the clamped point into `to`.
void mapOnDevices(const Vec2& p, DevicePoints& to);
// Each device's map fitted to the world window (the screen's and the plotter's).
void fitMapsOnDevices();
// The plotter's reset, its set-up with the paper extents, and its end sequence.
void resetDevices();
void setUpDevices();
void endDevices();
// The screen cleared; the paper stays as it is.
void clearDevices();
// The screen position to the point; the plotter's pen up to it.
void moveOnDevices(DevicePoints to);
// A line from the screen position to the point, where the position ends; the plotter's pen down
// to it in pen `colour`.
void drawOnDevices(DevicePoints to, std::int16_t colour);
// A line between the two points, the screen position left where it is; on the plotter a pen-up
// move to the first and a pen-down move to the second.
void lineOnDevices(DevicePoints from, DevicePoints to, std::int16_t colour);
// A rectangle's outline from its lower left corner counter-clockwise; on the plotter the pen is
// lifted at the end.
void rectOnDevices(DevicePoints low, DevicePoints high, std::int16_t colour);
// The plotter's thin pen, and its default pen again.
void thinPenOnDevices();
void defaultPenOnDevices();
// The screen's colour for text, the plotter's character size.
void textStyleOnDevices(std::int16_t colour);
// A text line at the point: on the plotter a pen-up move there and a label.
void textOnDevices(DevicePoints at, std::string_view line);
// The end marker's lines on the screen; the plotter draws none.
void endMarkerOnDevices(const EndMarker& lines, std::int16_t colour);
// The picture complete: the screen closed (its screenshot written).
void closeDevices();

// -- The maps the devices' ends use (mapping.cpp) -------------------------------------------------

// A clamped world point on the screen, rounded to the nearest pixel, and on the plotter,
// truncated. A coordinate beyond 16 bits ends the run with the overflow error.
DevicePoint screenImage(const Vec2& p);
DevicePoint plotterImage(const Vec2& p);
// Whether screenImage(p) cannot fault: p lies in the world window of the last fitScreenMap, every
// point of which the map takes onto the screen without a fault (its ends checked at the fit; the
// map is monotonic in each coordinate). False for a NaN, and where the ends could fault.
bool screenImageCannotFault(const Vec2& p);

// The screen's points are seen by nothing from here on (a batch, whose screen draws nothing and
// keeps no pixels): a point whose screen image cannot fault is not mapped onto the screen, where
// no other device in the set reads the screen's points. Every fault of the mapping stays. False
// puts the mapping of every point back.
void screenPointsUnseen(bool unseen = true);
// Whether the screen's points are unseen and no device has been added to the set, kept by the
// two calls above; read inline by the mapping of every point.
inline bool& unseenScreenAlone() {
  static bool alone = false;
  return alone;
}
