// schnitt: intersects a straight line with a circle and shows both with a report.
#include "platform/platform.h"
#include "platform/settings.h"
#include "plot/plot.h"  // plotLibraryInit
#include "scenario/scenario.h"

#include <cstring>

#include "scenario/explore.h"

int main(int argc, char** argv) {
  // --explore, taken out before the rest is read.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--explore") == 0) {
      exploreRequested = true;
      for (int j = i; j < argc; ++j)
        argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  // Both end the process on their own, before anything is opened or drawn.
  readCommandLine(argc, argv);
  checkSettings();
  platformStart();
  plotLibraryInit();
  runScenario();
  return 0;
}
