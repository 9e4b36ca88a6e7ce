// The plot channel's opening and the plotter's set-up and end.
#include "platform/ports/console.h"
#include "platform/runtime/runtime.h"
#include "plot/plotter/plotter.h"

namespace {

// A selector other than the three names, before the channel ever had one.
constexpr int fileNotAssigned = 102;

constexpr char esc = 27;

constexpr std::int16_t paperA4 = 4;
constexpr std::int16_t a4Long = 10860;  // plotter units, 271.5 mm
constexpr std::int16_t a4Short = 7910;  // plotter units, 197.75 mm

void send(std::initializer_list<ChannelItem> items) {
  plotterState().plotChannel.write(items);
}

void promptForPlotFile() {
  conClear();
  conWriteLine("");
  conWriteLine("");
  conWriteLine(" Geben Sie Pfad und Name mit Erweiterung der Plotdatei ein:");
  conWrite(" z.B.: A:\\logar1.dat:   ");
  conReadLine(plotterState().plotFileName);
}

}  // namespace

void openPlotChannel(std::int16_t selector) {
  fpuWait();
  PlotChannel& channel = plotterState().plotChannel;
  switch (selector) {
    case channelCom1:
      channel.setName("COM1");
      break;
    case channelLpt1:
      channel.setName("Lpt1");
      break;
    case channelPrompt:
      promptForPlotFile();
      channel.setName(plotterState().plotFileName);
      break;
    default:
      // Any other selector opens the name the channel already has.
      if (!channel.hasName())
        runError(fileNotAssigned);
      break;
  }
  channel.reopen();
}

void closePlotChannel() {
  plotterState().plotChannel.close();
}

void plotterReset() {
  send({esc, "E"});    // printer reset
  send({esc, "%0B"});  // into HP-GL/2 at the last pen position
}

void plotterSetUp() {
  PlotterState& s = plotterState();
  s.paperCode = paperA4;
  send({"IN;IP;IW;VS20;SP1"});
  if (s.plotOrientation == 0) {
    // Landscape: the plotter's axes turned so that x runs along the long side.
    send({"RO90"});
    s.paperWidth = a4Long;
    s.paperHeight = a4Short;
  } else if (s.plotOrientation == 1) {
    s.paperWidth = a4Short;
    s.paperHeight = a4Long;
  }
}

void plotterEndSequence() {
  send({"SP0;"});  // pen back in its stall
  send({esc, "E"});
}
