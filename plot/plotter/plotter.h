// The plotter: its part of the run's record, its channel, its set-up and end sequences and the
// HP-GL pen commands. It knows nothing of the plot library above it: the library hands it device
// coordinates and pen numbers, decides whether it is to write at all, and reads the paper extents
// back from its part of the record.
#pragma once

#include <cstdint>
#include <string_view>

#include "plot/plotter/channel.h"
#include "plot/plotter/device.h"

// -- The plotter's part of the run's record -------------------------------------------------------

// The fields of the run's one record that the plotter reads and writes, zero at start. PlotState
// (plot/plot.h) extends this part, so that the library and its callers name them as
// plotState.plotOutputOn and the like while the plotter sees nothing else of the record.
struct PlotterState {
  std::int16_t paperCode = 0;        // plotter paper code; 4 is A4
  bool plotOutputOn = false;         // every drawing step is copied to the plot channel
  std::uint8_t plotOrientation = 0;  // 0: paper 10860 x 7910, 1: 7910 x 10860
  PlotChannel plotChannel;           // the plot channel
  String255 plotFileName;            // the name typed at the plot file prompt
  std::int16_t paperWidth = 0;       // paper extent in x, plotter units
  std::int16_t paperHeight = 0;      // paper extent in y, plotter units
};

// The record the plotter reads and writes. The plot library hands over its part of the run's one
// record when the program starts; until then (and in a program without the plot library) the
// plotter works on a record of its own.
PlotterState& plotterState();
void plotterUseRecord(PlotterState& record);

// -- The plot channel -----------------------------------------------------------------------------

inline constexpr std::int16_t channelCom1 = 0;    // "COM1", the first serial port
inline constexpr std::int16_t channelLpt1 = 1;    // "Lpt1", the first printer port
inline constexpr std::int16_t channelPrompt = 2;  // the file name typed at the console prompt

// Names the channel by the selector and opens it for writing (a file is created or emptied). Any
// other selector reopens the name the channel has; before it ever had one that ends the run with
// 102. channelPrompt asks on the console and keeps the answer in plotFileName.
void openPlotChannel(std::int16_t selector);
void closePlotChannel();  // writes out the buffer and closes the channel; keeps its name

// -- Commands -------------------------------------------------------------------------------------

// Every command is written whatever plotOutputOn says: the plotter guards none of them, and the
// plot library above decides once per step whether the copy is on.

void plotterReset();  // ESC "E", ESC "%0B"
// "IN;IP;IW;VS20;SP1", "RO90" for orientation 0; sets paperCode to 4 and the paper extents by the
// orientation (an orientation other than 0 and 1 leaves them).
void plotterSetUp();
void plotterEndSequence();  // "SP0;", ESC "E"

// The pen commands, in plotter units. None changes the record.
void penUpMove(DevicePoint p);                      // "PU;PA" x "," y ";"
void penDownMove(DevicePoint p, std::int16_t pen);  // "SP" n ";", then "PD;PA" x "," y ";"
void plotterRect(DeviceRect r, std::int16_t pen);   // outline counter-clockwise, then "PU"
void plotterThinPen();                              // "PW0.1"
void plotterDefaultPen();                           // "PW"
void plotterCharSize();                             // "SI,0.09,0.2", character size in cm
void plotterLabel(std::string_view text);           // "LB" text ETX ";"
