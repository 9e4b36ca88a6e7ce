// The exploration as values: the scene with its handles, the selection and the pointer, and an
// input event give the next of them; a frame is the run's own frame of the scene with the handles
// over it. Nothing here waits, reads a key source or knows a display: the program's loop feeds it
// the keyboard's events (scenario/explore.h), a page its own.
#pragma once

#include <string>

#include "platform/keys/events.h"  // InputEvent and the key codes
#include "platform/numbers/real.h"
#include "plot/types.h"
#include "scenario/scenario.h"  // Scene

// The handles, in the order Tab selects them.
enum class Handle { linePoint, lineDirection, centre, radius };
inline constexpr int handleCount = 4;

// Where an exploration stands.
struct Exploration {
  Scene start;            // the scene it began with: r goes back to it
  Scene scene;            // the scene as it stands
  int selected = 0;       // the handle the keys move
  int pointed = -1;       // the handle under the pointer, -1 for none
  int dragged = -1;       // the handle the pointer holds, -1 for none
  bool keys = false;      // the list of the keys over the picture, until the next key
  bool distance = false;  // the perpendicular from the centre to the line, its length beside it
};

// What one event did.
struct ExploreStep {
  bool changed = false;      // the frame must be drawn again
  bool plot = false;         // p: the plotter copy of the scene as it stands now is asked for
  bool ended = false;        // Esc, q, Ctrl-C, the end of input or the window closed
  bool interrupted = false;  // ended by SIGINT sent to the run: its status is the signal's
};

// The exploration of a scene before its first event: the line's point selected, nothing pointed.
Exploration startExploring(const Scene& scene);

// The next state after one event: arrows move the selected handle by a pixel (Shift ten, Ctrl or
// Alt a hundredth), Tab and Shift-Tab select, + and - change the radius, r goes back to the start,
// p asks for the plotter copy, d shows or hides the centre's distance from the line, ? and F1 the
// list of the keys (any key takes it away again), Esc, q and Ctrl-C end it; the left button drags
// the handle under the pointer, and the pointer marks the one it is over. The plot must be set up
// for the scene (a frame drawn): the handles' places are the screen's pixels.
ExploreStep exploreStep(Exploration& exploration, const InputEvent& event);

// The exploration's frame: the run's frame of its scene (drawSceneFrame; with the plotter copy
// when asked), and with `overlays` over it on the screen alone, each in a colour the scene never
// uses: the points the run found marked with a cross (light magenta), the handles (yellow; the
// selected one filled, the pointed one framed in light red), the perpendicular from the centre to
// the line with its length (light cyan) and the list of the keys (light cyan), when asked for.
void drawExploration(const Exploration& exploration, bool plotterCopy, bool overlays);
// The colours of the overlays, none of them the scene's.
inline constexpr std::int16_t overlayColours[] = {11, 12, 13, 14};

// One line about the exploration for beside the picture: the selected handle and the keys, for a
// row of its own; the selected handle and how to see the keys, short, for a window's title.
std::string exploreStatus(const Exploration& exploration, bool forTitle);
// The list of the keys as the overlay shows it, one line each.
extern const char* const exploreKeys[];
extern const int exploreKeyCount;

// -- The handles ----------------------------------------------------------------------------------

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
// Whether two scenes hold the same numbers.
bool sameScene(const Scene& a, const Scene& b);
