// The program's run of the scene, step by step in the test's own process, so that a test can look
// between the steps or run them with the plotter copy of its choice.
#pragma once

#include "plot/plot.h"
#include "scenario/scenario.h"

namespace testsupport::scene {

// The plot set up as the run sets it up: 0.5 cm per unit from the world window's corner
// (-20, -20), the plotter copy on or off. The plot channel is open (plotLibraryInit).
inline void setUpPlot(bool plotterCopy) {
  plotState.plotOutputOn = plotterCopy;
  plotState.cmPerUnit = 0.5L;
  plotState.world.xmin = -20.0L;
  plotState.world.ymin = -20.0L;
  setupPlot();
}

// The run's steps after the set-up up to its key wait: the scene's line and circle given,
// intersected, drawn and reported.
inline void drawAndReport() {
  setupScenario();
  intersectLineCircle(line, circle, hitCount, param1, param2, hit1, hit2);
  drawScene();
  buildReport();
}

}  // namespace testsupport::scene
