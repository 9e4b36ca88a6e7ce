// The plot library's start-up, the plot channel's opening and the plotter's set-up and end.
#include "platform/console.h"
#include "platform/runtime.h"
#include "plot/plot.h"
#include "plot/plotter/plotter.h"

namespace {

// A selector other than the three names, before the channel ever had one.
constexpr int fileNotAssigned = 102;

constexpr char esc = 27;

constexpr std::int16_t paperA4 = 4;
constexpr std::int16_t a4Long = 10860;  // plotter units, 271.5 mm
constexpr std::int16_t a4Short = 7910;  // plotter units, 197.75 mm

void promptForPlotFile() {
  conClear();
  conWriteLine("");
  conWriteLine("");
  conWriteLine(" Geben Sie Pfad und Name mit Erweiterung der Plotdatei ein:");
  conWrite(" z.B.: A:\\logar1.dat:   ");
  conReadLine(plotState.plotFileName);
}

}  // namespace

void plotLibraryInit() {
  openPlotChannel(channelLpt1);
  plotState.plotOutputOn = false;
  plotState.plotOrientation = 0;
  plotState.currentPoint = Vec2{0.0L, 0.0L};
}

void openPlotChannel(std::int16_t selector) {
  fpuWait();
  switch (selector) {
    case channelCom1:
      channelSetName("COM1");
      break;
    case channelLpt1:
      channelSetName("Lpt1");
      break;
    case channelPrompt:
      promptForPlotFile();
      channelSetName(plotState.plotFileName);
      break;
    default:
      // Any other selector opens the name the channel already has.
      if (!channelHasName())
        runError(fileNotAssigned);
      break;
  }
  channelReopen();
}

void closePlotChannel() {
  channelClose();
}

// Written unconditionally: plotterStart, its one caller, is the one that looks at plotOutputOn.
void plotterReset() {
  channelWrite({esc, "E"});    // printer reset
  channelWrite({esc, "%0B"});  // into HP-GL/2 at the last pen position
}

void plotterInit() {
  if (!plotState.plotOutputOn)
    return;
  plotState.paperCode = paperA4;
  channelWrite({"IN;IP;IW;VS20;SP1"});
  if (plotState.plotOrientation == 0) {
    // Landscape: the plotter's axes turned so that x runs along the long side.
    channelWrite({"RO90"});
    plotState.paperWidth = a4Long;
    plotState.paperHeight = a4Short;
  } else if (plotState.plotOrientation == 1) {
    plotState.paperWidth = a4Short;
    plotState.paperHeight = a4Long;
  }
}

void plotterStart() {
  if (!plotState.plotOutputOn)
    return;
  plotterReset();
  plotterInit();
}

void plotterEnd() {
  if (!plotState.plotOutputOn)
    return;
  channelWrite({"SP0;"});  // pen back in its stall
  channelWrite({esc, "E"});
}
