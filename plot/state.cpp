// The plot state, the library's start-up and the world window.
#include "plot/plot.h"

PlotState plotState;

namespace {

// The plotter works on its part of the run's record from the program's start.
[[maybe_unused]] const bool plotterRecordHandedOver = (plotterUseRecord(plotState), true);

// Paper height over paper width of the A4 area in plotter units. The world window keeps this
// ratio whatever paper or orientation the plotter has, so it is a constant and not the extents.
constexpr Real a4HeightOverWidth = Real{7910} / 10860;

// Half the height of the drawing on paper, in centimetres: the window is 19.7 cm high.
constexpr Real halfHeightCm = 9.85_r;

}  // namespace

void setWorldWindow(Real cmPerUnit) {
  // One rounding per step, in this order: the last bits of the window feed every mapping.
  Real widthScale = cmPerUnit * a4HeightOverWidth;
  Real halfWidth = halfHeightCm / widthScale;
  plotState.worldWidth = halfWidth * 2;
  Real halfHeight = halfHeightCm / cmPerUnit;
  plotState.worldHeight = halfHeight * 2;
  plotState.world.xmax = plotState.worldWidth + plotState.world.xmin;
  plotState.world.ymax = plotState.worldHeight + plotState.world.ymin;
  plotState.clipWindow = plotState.world;
}

void setScreenView() {
  // Fixed to the 640 x 480 screen the system is drawn for, whatever the device reports.
  plotState.screenView = DeviceRect{0, 479, 639, 0};
}

void setPlotterView() {
  plotState.plotterView = DeviceRect{0, 0, plotState.paperWidth, plotState.paperHeight};
}

void plotLibraryInit() {
  openPlotChannel(channelLpt1);
  plotState.plotOutputOn = false;
  plotState.plotOrientation = 0;
  plotState.currentPoint = Vec2{0, 0};
}
