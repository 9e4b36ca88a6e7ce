// schnitt: intersects a straight line with a circle and shows both with a report.
#include "platform/display/display.h"  // displayEndsBy
#include "platform/platform.h"
#include "platform/runtime/runtime.h"  // runtimeStart: a batch needs no console nor keyboard
#include "platform/runtime/settings.h"
#include "plot/plot.h"       // plotLibraryInit
#include "plot/recording.h"  // exportScreen
#include "scenario/batch.h"
#include "scenario/options.h"
#include "scenario/scenario.h"

int main(int argc, char** argv) {
  // Each of these ends the process on its own, before anything is opened or drawn.
  const RunOptions options = readCommandLine(argc, argv);
  checkSettings();
  if (options.batch) {
    if (std::string wrong = batchProblem(options.given); !wrong.empty())
      refuseCommandLine(wrong);
    runtimeStart();
    return runBatch();
  }
  if (options.json)
    answerErrorsAsJson();
  if (options.explore)
    displayEndsBy("Esc or q ends it");
  platformStart();
  plotLibraryInit();
  if (!options.exportPath.empty())
    exportScreen(options.exportPath);
  runScenario(options);
  return 0;
}
