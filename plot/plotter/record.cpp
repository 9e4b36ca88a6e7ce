// The plotter's record and where it lives.
#include "plot/plotter/plotter.h"

namespace {

PlotterState ownRecord;
PlotterState* record = &ownRecord;

}  // namespace

PlotterState& plotterState() {
  return *record;
}

void plotterUseRecord(PlotterState& r) {
  record = &r;
}
