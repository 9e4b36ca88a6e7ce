// Exploring a scene live: the keyboard's events fed to the exploration, its changed frames shown.
#include "scenario/explore.h"

#include "platform/keys/keyboard.h"
#include "platform/keys/stdin_keys.h"  // inputAsTerminalKeys
#include "plot/overlay.h"              // showScreen, showStatus, closeScreen
#include "scenario/explore_state.h"

namespace {

// The frame as it stands shown, the status beside it where the display has a place for it.
void show(const Exploration& ex) {
  const ScreenTraits traits = screenTraits();
  if (traits.statusRow || traits.title)
    showStatus(exploreStatus(ex, !traits.statusRow));
  showScreen();
}

}  // namespace

Explored explore(const Scene& start, bool plotterCopy) {
  Exploration ex = startExploring(start);
  Explored end;
  inputInterruptOn();
  inputPointerOn();
  // Keys from a pipe as a terminal sends them: the arrows are escape sequences there too.
  inputAsTerminalKeys(true);
  drawExploration(ex, false, true);
  // Keys typed while the plot was drawn are kept, unlike at a plain run's key wait: they are the
  // first steps, and a list of keys on standard input is a whole exploration.
  show(ex);
  bool done = false;
  while (!done) {
    // Everything that has come is taken before the next frame: a burst of pointer motion gives
    // one frame, at the last position.
    bool changed = false;
    InputEvent e;
    while (!done && inputTake(e)) {
      const ExploreStep step = exploreStep(ex, e);
      changed |= step.changed;
      done = step.ended;
      end.interrupted = step.interrupted;
      if (step.plot && plotterCopy) {
        // The copy of the scene as it stands at the p, not after what follows it.
        drawExploration(ex, true, true);
        changed = true;  // shown with the next frame
      }
    }
    if (done)
      break;
    if (changed) {
      drawExploration(ex, false, true);
      show(ex);
    }
    keyAwait();
  }
  inputPointerOff();
  inputAsTerminalKeys(false);
  inputInterruptOff();
  // The screenshot is the last frame as a plain run of its numbers draws it.
  drawExploration(ex, false, false);
  closeScreen();
  end.scene = ex.scene;
  return end;
}

void endByInterrupt() {
  inputInterruptEnds();
}
