// Exploring a scene live: the run draws as ever, then the user moves the line and the circle with
// the keys or the pointer and sees every change drawn at once, until they end it.
#pragma once

#include <string>

#include "platform/numbers/real.h"
#include "plot/types.h"
#include "scenario/scenario.h"  // Scene

// The handles, in the order Tab selects them.
enum class Handle { linePoint, lineDirection, centre, radius };
inline constexpr int handleCount = 4;

// The exploration from the screen of a plain run up to its key wait (the graphics screen on, the
// plot and its report drawn, the plotter copy written when it is on): frames drawn after every
// change, until Esc, q, Ctrl-C, the window closed or the end of input. Then the last frame is drawn
// without handles (for the screenshot), the graphics screen closed and the scene printed on
// standard output as the command line that draws it again. Returns the scene as it ended.
Scene explore(const Scene& start, bool plotterCopy);

// -- Its parts, for tests -------------------------------------------------------------------------

// One frame, drawn afresh through the run's own steps from the cleared screen: world window, frame,
// axes, ticks, the scene with its intersection, the report, the end marker; with the plotter copy
// on, the copy of that plot as a whole (set-up to end sequence). The handles over it when asked,
// `selected` filled and `pointed` (or none, -1) marked.
void drawFrame(const Scene& scene, bool plotterCopy, bool handles, int selected, int pointed);
// Where a handle stands in world units.
Vec2 handlePoint(const Scene& scene, Handle handle);
// The scene with the handle moved by (dx, dy) world units; false, with `scene` as it was, for a
// step that would leave a scene the run cannot draw or a command line cannot give (a direction too
// short to scale, a radius of 0 or below, a number beyond the largest the exploration allows). The
// direction handle turns the line: the direction becomes of length 1 towards it.
bool moveHandle(Scene& scene, Handle handle, Real dx, Real dy);
// The scene with the handle put at the world point p; false, with `scene` as it was, as above.
bool putHandle(Scene& scene, Handle handle, Vec2 p);
// The largest magnitude a number of the scene may reach.
extern const Real exploreLimit;
// The command line that draws the scene again, each number as the shortest decimal that reads
// back as the same extended value; the scale and the corner only where they are not the built-in
// ones.
std::string sceneCommandLine(const Scene& scene);
// Whether two scenes hold the same numbers.
bool sameScene(const Scene& a, const Scene& b);
