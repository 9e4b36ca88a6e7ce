// The plotter: its channel, its set-up and end sequences and the HP-GL pen commands.
#pragma once

#include <cstdint>
#include <string_view>

#include "plot/plotter/channel.h"
#include "plot/types.h"

// -- The plot channel
// ------------------------------------------------------------------------------
inline constexpr std::int16_t channelCom1 = 0;    // "COM1", the first serial port
inline constexpr std::int16_t channelLpt1 = 1;    // "Lpt1", the first printer port
inline constexpr std::int16_t channelPrompt = 2;  // the file name typed at the console prompt

void plotLibraryInit();                       // channel open on "Lpt1", copy off, orientation 0
void openPlotChannel(std::int16_t selector);  // names the channel by the selector and opens it
void closePlotChannel();                      // writes out the buffer and closes the channel

// -- Set-up and end (all but plotterReset do nothing while plotOutputOn is off)
// ----------------------------------
void plotterReset();  // ESC "E", ESC "%0B", written unconditionally; called through plotterStart
void plotterInit();   // "IN;IP;IW;VS20;SP1", "RO90" for orientation 0; the paper extents
void plotterStart();  // plotterReset, then plotterInit
void plotterEnd();    // "SP0;", ESC "E"

// -- Pen commands (written unconditionally; callers guard them with plotOutputOn)
// ------------------
void penUpMove(DevicePoint p);                      // "PU;PA" x "," y ";"
void penDownMove(DevicePoint p, std::int16_t pen);  // "SP" n ";", then "PD;PA" x "," y ";"
void plotterRect(DeviceRect r, std::int16_t pen);   // outline counter-clockwise, then "PU"
void plotterThinPen();                              // "PW0.1"
void plotterDefaultPen();                           // "PW"
void plotterCharSize();                             // "SI,0.09,0.2"
void plotterLabel(std::string_view text);           // "LB" text ETX ";"
