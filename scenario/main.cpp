// schnitt: intersects a straight line with a circle and shows both with a report.
#include "platform/platform.h"
#include "platform/runtime/settings.h"
#include "plot/plot.h"  // plotLibraryInit
#include "scenario/scenario.h"

int main(int argc, char** argv) {
  // Each of these ends the process on its own, before anything is opened or drawn.
  readCommandLine(argc, argv);
  const Scene scene = sceneFromCommandLine(commandLine());
  if (std::string wrong = sceneProblem(scene, commandLine()); !wrong.empty())
    refuseCommandLine(wrong);
  checkSettings();
  platformStart();
  plotLibraryInit();
  runScenario(scene);
  return 0;
}
