// The exact bytes of the plotter's set-up, end and pen commands, read back from a plot file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plot/plot.h"
#include "tests/plot/plotter/scratch_channel.h"
#include "tests/support/plot_stream.h"

namespace {

using plottertest::ChannelTest;
using plottertest::readFile;

using testsupport::esc;
// A reference to the shared string; orientation 0 appends RO90 to it, while orientations 1 and 2
// expect it as it stands.
const std::string& setUp = testsupport::plotterSetUp;

// The text in bytes is compared with the whole plot file, so anything extra that opening or
// closing the channel wrote would fail the case too.
struct StreamCase {
  const char* name;
  std::function<void()> draw;
  std::string bytes;
};

class PlotStream : public ChannelTest {
 protected:
  // Opens the printer port on a plot file with the plotter copy on, draws, and gives back what
  // the file holds after the close.
  std::string plotOf(const std::function<void()>& draw) {
    auto file = dir_ / "plot.plt";
    // Must be set before plotLibraryInit, which opens the channel and takes the file name from
    // this variable.
    setenv("SCHNITT_LPT1", file.c_str(), 1);
    plotLibraryInit();
    // Set after the init, because plotLibraryInit switches plot output off again.
    plotState.plotOutputOn = true;
    draw();
    // Bytes for a plain file collect in a 128-byte buffer, so a short stream may reach the file
    // only with this close; reading earlier could miss it.
    closePlotChannel();
    return readFile(file);
  }
};

TEST_F(PlotStream, CommandsWriteExactlyTheirBytes) {
  const std::vector<StreamCase> cases = {
      {"set-up, orientation 0", [] { plotterStart(); }, setUp + "RO90"},
      {"set-up, orientation 1",
       [] {
         // Orientation is set inside the drawing step because plotLibraryInit, called by plotOf
         // beforehand, puts it back to 0.
         plotState.plotOrientation = 1;
         plotterStart();
       },
       setUp},
      {"set-up, orientation 2",
       [] {
         plotState.plotOrientation = 2;
         plotterStart();
       },
       setUp},
      {"reset, which leaves plotOutputOn to its caller",
       [] {
         // The reset bytes are expected although output is off: unlike plotterStart, plotterReset
         // does not look at the flag.
         plotState.plotOutputOn = false;
         plotterReset();
       },
       esc + "E" + esc + "%0B"},
      {"end sequence", [] { plotterEnd(); }, testsupport::plotterEndSequence},
      {"one segment",
       [] {
         penUpMove({1000, 2000});
         penDownMove({3000, 2500}, 8);
       },
       "PU;PA1000,2000;SP8;PD;PA3000,2500;"},
      {"rectangle",
       [] {
         // The outline runs right, up, left and down from the first corner, and each side selects
         // the pen again. The closing PU has no semicolon.
         plotterRect({100, 200, 900, 700}, 8);
       },
       "PU;PA100,200;SP8;PD;PA900,200;SP8;PD;PA900,700;SP8;PD;PA100,700;SP8;PD;PA100,200;PU"},
      {"rectangle of zero size, then a move",
       [] {
         // Even without extent all four sides are written. The following move starts with its own
         // PU, which gives PUPU.
         plotterRect({5, 5, 5, 5}, 3);
         penUpMove({7, 8});
       },
       "PU;PA5,5;SP3;PD;PA5,5;SP3;PD;PA5,5;SP3;PD;PA5,5;SP3;PD;PA5,5;PUPU;PA7,8;"},
      {"negative coordinate",
       [] {
         penUpMove({-5, 0});
       },
       "PU;PA-5,0;"},
      {"largest and smallest values",
       [] {
         penUpMove({32767, -32768});
         penDownMove({-32768, 32767}, 0);
       },
       "PU;PA32767,-32768;SP0;PD;PA-32768,32767;"},
      {"pen widths and character size",
       [] {
         // The three commands follow each other without separators: PW0.1, then a bare PW, then
         // SI,0.09,0.2.
         plotterThinPen();
         plotterDefaultPen();
         plotterCharSize();
       },
       "PW0.1PWSI,0.09,0.2"},
      {"empty label", [] { plotterLabel(""); }, "LB\x03;"},
      {"whole plot",
       [] {
         plotterStart();
         penUpMove({1000, 2000});
         penDownMove({3000, 2500}, 8);
         plotterCharSize();
         // Read after plotterStart has set the height for orientation 0: 7910 - 140 = 7770. The
         // subtraction yields an int, so the cast avoids a narrowing error in the braces.
         penUpMove({20, static_cast<std::int16_t>(plotState.paperHeight - 140)});
         plotterLabel("Schnitt Kreis/Gerade:");
         plotterEnd();
       },
       setUp + "RO90" + "PU;PA1000,2000;SP8;PD;PA3000,2500;" + "SI,0.09,0.2" + "PU;PA20,7770;" +
           "LBSchnitt Kreis/Gerade:\x03;" + "SP0;" + esc + "E"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    plotState = PlotState{};
    EXPECT_EQ(plotOf(c.draw), c.bytes);
  }
}

TEST_F(PlotStream, SetUpSetsThePaperByOrientation) {
  struct Paper {
    std::uint8_t orientation;
    std::int16_t width, height;
  };
  for (Paper p : {Paper{0, 10860, 7910}, Paper{1, 7910, 10860}, Paper{2, -1, -2}}) {
    plotState = PlotState{};
    std::string bytes = plotOf([&] {
      // Set in the callback, after the init inside plotOf, which would otherwise reset the
      // orientation to 0.
      plotState.plotOrientation = p.orientation;
      // -1 and -2 are marks that no paper size uses; orientation 2 must leave both in place.
      plotState.paperWidth = -1;
      plotState.paperHeight = -2;
      plotterStart();
    });
    // The common set-up is 23 bytes long, and the four of RO90 make 27 for orientation 0.
    EXPECT_EQ(bytes.size(), p.orientation == 0 ? 27u : 23u);
    EXPECT_EQ(plotState.paperCode, 4);
    EXPECT_EQ(plotState.paperWidth, p.width) << int(p.orientation);
    EXPECT_EQ(plotState.paperHeight, p.height) << int(p.orientation);
  }
}

TEST_F(PlotStream, PlotOutputOffWritesAndSetsNothing) {
  std::string bytes = plotOf([] {
    // Undoes the switch-on in plotOf. The odd values below would show any write to the paper
    // fields by the three calls.
    plotState.plotOutputOn = false;
    plotState.paperCode = 9;
    plotState.paperWidth = 123;
    plotState.paperHeight = 456;
    plotterStart();
    plotterInit();
    plotterEnd();
  });
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(plotState.paperCode, 9);
  EXPECT_EQ(plotState.paperWidth, 123);
  EXPECT_EQ(plotState.paperHeight, 456);
}

}  // namespace
