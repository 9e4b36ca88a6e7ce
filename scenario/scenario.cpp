// The scenario program: the run from start to end.
#include "scenario/scenario.h"

Line2 line;
Circle2 circle;
std::int16_t hitCount = 0;
Real param1 = 0;
Real param2 = 0;
Vec2 hit1;
Vec2 hit2;
