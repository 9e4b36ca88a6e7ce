// The scenario program: the run from start to end.
#include "scenario/scenario.h"

#include <cstdio>

#include "platform/numbers/real48.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/settings.h"
#include "plot/plot.h"
#include "plot/plotter/plotter.h"
#include "scenario/explore.h"
#include "scenario/options.h"

Line2 line;
Circle2 circle;
std::int16_t hitCount = 0;
Real param1 = 0;
Real param2 = 0;
Vec2 hit1;
Vec2 hit2;
IntersectionSteps intersectionSteps;

// The graphics device draws into memory and loads no driver files, so this is only a name handed
// through to it: plain and relative, so that it points nowhere in particular.
const char* const driverDirectory = "drivers";

void runScenario(const RunOptions& options) {
  const Scene& scene = options.scene;
  openPlotChannel(channelLpt1);
  const bool plotterCopy = plotterCopyOn();
  if (!options.explore) {
    runScene(scene, plotterCopy);
    finishPlot();
    // A plot file must hold every byte written to it.
    closePlotChannel();
    // Only a run that ended well gets here: after a run-time error there is its line alone.
    writeAnswer(scene, options);
    return;
  }
  // The plain run up to its key wait; the exploration takes the wait's place and answers for the
  // scene it ended with.
  drawSceneFrame(scene, plotterCopy);
  const Explored explored = explore(scene, plotterCopy);
  writeCommandLine(explored.scene, options);
  closePlotChannel();
  writeAnswer(explored.scene, options);
  if (explored.interrupted)
    endByInterrupt();
}

void setupRunPlot(const Scene& scene, bool plotterCopy) {
  plotState.plotOutputOn = plotterCopy;
  plotState.cmPerUnit = scene.cmPerUnit;
  plotState.world.xmin = scene.world.xmin;
  plotState.world.ymin = scene.world.ymin;
  setupPlot();
}

void drawAndReport(const Scene& scene) {
  setupScenario(scene);
  showScene();
}

void showScene() {
  intersectLineCircle(line, circle, hitCount, param1, param2, hit1, hit2, &intersectionSteps);
  drawScene();
  buildReport();
}

void runScene(const Scene& scene, bool plotterCopy) {
  setupRunPlot(scene, plotterCopy);
  drawAndReport(scene);
}

void drawSceneFrame(const Scene& scene, bool plotterCopy) {
  runScene(scene, plotterCopy);
  plotterEnd();
  drawEndMarker();
}

void setupRunPlot(bool plotterCopy) {
  setupRunPlot(builtInScene(), plotterCopy);
}

void drawAndReport() {
  drawAndReport(builtInScene());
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
  drawTicks(Real48(0.3_r), Real48(2), Real48(10));
}

void setupScenario(const Scene& scene) {
  line = scene.line;
  circle = scene.circle;
  // The intersection leaves what it does not find as it was: a frame after another scene starts
  // from nothing, as the run does.
  hitCount = 0;
  param1 = 0;
  param2 = 0;
  hit1 = Vec2{};
  hit2 = Vec2{};
  // The length under the root carries its epsilon: the built-in direction becomes
  // (0, 0.9999999999995).
  vecScaleTo(line.dir, 1, line.dir);
}

void setupScenario() {
  setupScenario(builtInScene());
}
