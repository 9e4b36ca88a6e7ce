// schnitt: intersects a straight line with a circle and shows both with a report.
#include "platform/platform.h"
#include "platform/settings.h"
#include "plot/plot.h"  // plotLibraryInit
#include "scenario/scenario.h"

int main(int argc, char** argv) {
  // Both end the process on their own, before anything is opened or drawn.
  readCommandLine(argc, argv);
  checkSettings();
  platformStart();
  plotLibraryInit();
  runScenario();
  return 0;
}
