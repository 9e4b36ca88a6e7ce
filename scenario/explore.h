// Exploring a scene live in the program: the run draws as ever, then the user moves the line and
// the circle with the keys or the pointer and sees every change drawn at once, until they end it.
#pragma once

#include "scenario/explore_state.h"
#include "scenario/scenario.h"  // Scene

// How an exploration ended.
struct Explored {
  Scene scene;               // as it ended
  bool interrupted = false;  // by SIGINT sent to the run, not by a key
};

// The exploration from the screen of a plain run up to its key wait (the graphics screen on, the
// plot and its report drawn, the plotter copy written when it is on): the keyboard's events fed to
// the exploration and each changed frame shown, until Esc, q, Ctrl-C, the window closed, the end
// of input or SIGINT. Keys typed while the plot was drawn are its first steps. Then the last frame
// is drawn without handles (for the screenshot) and the graphics screen closed.
Explored explore(const Scene& start, bool plotterCopy);

// Ends the run by the SIGINT that ended the exploration, once its scene is written: status 130.
[[noreturn]] void endByInterrupt();
