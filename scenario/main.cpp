// schnitt: intersects a straight line with a circle and shows both with a report.
#include "platform/platform.h"
#include "plot/plotter/plotter.h"
#include "scenario/scenario.h"

int main() {
  platformStart();
  plotLibraryInit();
  runScenario();
  return 0;
}
