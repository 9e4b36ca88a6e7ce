// The plot state and the world window.
#include "plot/plot.h"

PlotState plotState;
