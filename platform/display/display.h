// The displays that show the framebuffer while the graphics screen is on.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/option_reader.h"
#include "platform/screen/framebuffer.h"
#include "platform/screen/screen_view.h"

struct InputEvent;

// One way of showing the framebuffer and of taking keys while it is shown.
class Display : public ScreenView {
 public:
  // The display's name as SCHNITT_DISPLAY gives it: its driver's in the list below, given to it
  // where the driver opens it (openDisplay), so that the name is written once.
  const char* name() const { return name_; }
  void setName(const char* name) { name_ = name; }

  // What the display can do, for whoever must know: asked by these flags, never by its name.
  struct Traits {
    // The keys come from standard input, as stdinPollKeys decodes them, rather than from the
    // display itself: the keyboard may then take bytes that are buffered already.
    bool keysFromStandardInput = false;
    bool pointer = false;           // it reports the pointer (a press, a drag)
    bool pointerOnRequest = false;  // only once the terminal is asked to (inputPointerOn)
    bool hover = false;             // it reports the pointer's motion with no button held too
    bool statusRow = false;         // a row of text beside the picture shows the status (status)
    bool title = false;             // a title beside the picture shows the status (status)
  };
  virtual Traits traits() const = 0;

  // Shows a line about the picture beside it (not on it): in a row of its own or in the title,
  // whichever the traits say; "" takes it away. Never part of the framebuffer or the screenshot.
  virtual void status(std::string_view) {}

  // Shows the framebuffer as it is now; a display with characters of its own (a terminal in
  // cells) writes the text drawn on it (gfxTextRuns) in those. Called for every frame: it sends
  // what changed since the last present where it can, nothing when nothing did, and the whole
  // picture after a change of its own size.
  void present(const Framebuffer& frame) override = 0;

  // Takes what the display has for the keyboard and appends it to `events` (keys, the pointer in
  // screen pixels, the window closed). With `waitMs` 0 it takes only what is there; negative, it
  // blocks until one of its sources has something, or until the picture needs drawing again. Keeps
  // the picture up to date meanwhile (an exposed window is drawn again from `frame`).
  virtual void pollKeys(std::deque<InputEvent>& events, const Framebuffer& frame, int waitMs) = 0;

 private:
  const char* name_ = "";
};

// Why a driver's display could not be opened: what the user is told, and how the run takes it.
struct CannotOpen {
  std::string why;  // one clause, for example "SDL: no such display" or what library is missing
  // Said even while detecting, where a driver that cannot run otherwise goes quietly: the user
  // set this display up and would wonder where it went.
  bool worthTelling = false;
  // A forced display that cannot be here at all (the terminal display with standard output a
  // file): a usage fault, and the run ends with status 2 rather than going on in text mode.
  bool wrongPlace = false;
};

// The displays in the order detection tries them; SCHNITT_DISPLAY or --display names the one to
// force.
struct DisplayDriver {
  const char* name;  // as SCHNITT_DISPLAY gives it, and as the display's name() says it
  // The display, or empty with the reason in `reason`; never ends the run and never writes.
  // Null when not built in.
  std::unique_ptr<Display> (*create)(CannotOpen& reason);
  // Whether detection may try it here (asked of a forced display never); null: always.
  bool (*detectable)();
  bool showsPicture;    // false for the display that is only memory
  const char* shownAs;  // where the picture is, as --verbose tells it
};

// Opens the display to use: the forced one, or the first of the list that can run; empty when none.
// Says on stderr, in one line, why a display that was asked for, or named by DISPLAY or
// WAYLAND_DISPLAY, could not be opened; ends the run with status 2 when the forced one cannot be
// here at all.
std::unique_ptr<Display> openDisplay();
// True when the list has a display of this name and it is built into the program (the window
// display is left out of a build without SDL2). Opens nothing.
bool displayBuiltIn(std::string_view name);
// The names of the list as a person reads them: "window, terminal or offscreen".
std::string displayNames();

// The display's options: --display NAME in place of SCHNITT_DISPLAY, and --verbose.
void addDisplayOptions(OptionTable& table);
// How the run shown ends, as --verbose's line tells it: "a key ends it" unless the run says
// otherwise before the display opens.
void displayEndsBy(std::string how);

// The display room's part of the platform's start: the screen opens its displays with
// openDisplay from now on, and the keyboard takes its events from the display the screen shows
// (from standard input while none does, or where the display says so).
void displayStart();
// The display the screen shows; null whenever the screen is off.
Display* gfxDisplay();
