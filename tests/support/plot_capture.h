// The printer port pointed at a file of the test's own, so that everything the plot library sends
// to the plotter can be read back.
#pragma once

#include <cstdlib>
#include <string>

#include "plot/plot.h"
#include "tests/support/tempdir.h"

namespace testsupport {

// SCHNITT_LPT1 names a file in a temporary folder from construction on; the plot channel is opened
// on it at once unless `open` is false (a test that lets plotLibraryInit open it).
class PlotterCapture {
 public:
  explicit PlotterCapture(bool open = true) {
    setenv("SCHNITT_LPT1", path_.c_str(), 1);
    if (open)
      openPlotChannel(channelLpt1);
  }
  ~PlotterCapture() { unsetenv("SCHNITT_LPT1"); }
  PlotterCapture(const PlotterCapture&) = delete;
  PlotterCapture& operator=(const PlotterCapture&) = delete;

  const std::string& path() const { return path_; }
  // Closes the channel, so that its buffer reaches the file, and gives every byte the file holds.
  std::string bytes() {
    closePlotChannel();
    return readFile(path_);
  }

 private:
  TempDir dir_{"schnitt-plot"};
  std::string path_ = dir_.file("lpt1.plt");
};

}  // namespace testsupport
