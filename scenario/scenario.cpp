// The scenario program: the run from start to end.
#include "scenario/scenario.h"

#include "platform/real48.h"
#include "platform/settings.h"
#include "plot/plot.h"
#include "plot/plotter/plotter.h"
#include "scenario/explore.h"

Line2 line;
Circle2 circle;
std::int16_t hitCount = 0;
Real param1 = 0;
Real param2 = 0;
Vec2 hit1;
Vec2 hit2;

// The graphics device draws into memory and loads no driver files, so this is only a name handed
// through to it: plain and relative, so that it points nowhere in particular.
const char* const driverDirectory = "drivers";

void runScenario() {
  openPlotChannel(channelLpt1);
  setupRunPlot(plotterCopyOn());
  drawAndReport();
  if (exploreRequested) {
    // The plain run's end, up to its key wait; the exploration takes the wait's place.
    if (plotState.plotOutputOn)
      plotterEnd();
    drawEndMarker();
    explore(startingScene(), plotState.plotOutputOn);
  } else {
    finishPlot();
  }
  // A plot file must hold every byte written to it.
  closePlotChannel();
}

void setupRunPlot(bool plotterCopy) {
  plotState.plotOutputOn = plotterCopy;
  plotState.cmPerUnit = 0.5L;
  plotState.world.xmin = -20.0L;
  plotState.world.ymin = -20.0L;
  setupPlot();
}

void drawAndReport() {
  setupScenario();
  showScene();
}

void showScene() {
  intersectLineCircle(line, circle, hitCount, param1, param2, hit1, hit2);
  drawScene();
  buildReport();
}

void setupPlot() {
  plotterStart();
  startGraphics(String255(driverDirectory));
  setupWorld();
}

void setupWorld() {
  setWorldWindow(plotState.cmPerUnit);
  setScreenView();
  setPlotterView();
  computeMappings();
  plotState.plotOrientation = 0;
  plotState.currentPoint = Vec2{plotState.world.xmin, plotState.world.ymin};
  drawWorldFrame();
  drawAxes();
  // The tick sizes travel as six-byte reals: 0.3 arrives as 0.3000000000001819.
  drawTicks(Real48(0.3L), Real48(2.0L), Real48(10.0L));
}

void setupScenario() {
  line.base.x = -3.99999999L;
  line.base.y = -2.0L;
  line.dir.x = 0.0L;
  line.dir.y = 1.0L;
  circle.centre.x = 6.0L;
  circle.centre.y = 0.0L;
  circle.radius = 10.0L;
  // The length under the root carries its epsilon: the direction becomes (0, 0.9999999999995).
  vecScaleTo(line.dir, 1.0L, line.dir);
}
