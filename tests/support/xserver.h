// A virtual X display (Xvfb) and the few X11 requests a user's desktop would make: find a window
// and look at it, type into it, close, destroy or kill it, notice one being created. libX11 is
// opened at run time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <cstdint>

namespace testsupport {

class Child;

// Xvfb on a display number it picks itself; stopped at the end.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Starts it with one screen of that size at 24 bits, no network, and waits until it takes
  // clients; false with the reason in `why` (Xvfb missing, or not up within 15 s).
  bool start(std::string& why, int width = 1024, int height = 768);
  const std::string& name() const { return name_; }  // ":N", the value for DISPLAY
  // Ends the server at once, as a crash would: its clients lose their connections. The socket and
  // lock file it leaves are removed.
  void kill();

 private:
  std::unique_ptr<Child> server_;
  std::string name_;
};

// A window's contents as 0xRRGGBB, row by row from the top.
struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;
};

// A connection to an X display.
class XClient {
 public:
  XClient() = default;
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // False with the reason in `why` when libX11 is missing or the display does not answer.
  bool connect(const std::string& display, std::string& why);
  // The root window, the whole screen.
  unsigned long root();
  // The first top-level window whose name is exactly `title`; 0 when there is none.
  unsigned long findWindow(const std::string& title);
  // Every pixel of the window; empty when it cannot be read (gone, not mapped).
  WindowImage image(unsigned long window);
  // The window's contents as 0xRRGGBB, sampled at the centre of each of its 640 x 480 logical
  // pixels; empty when it cannot be read (not mapped, smaller than 640 x 480).
  std::vector<std::uint32_t> grab(unsigned long window);
  // Presses and releases the key of that keysym name ("a", "Return", "Left", "F10") in the window,
  // as an event sent to it: there is no window manager to give it the focus. False when the
  // name has no key or the events could not be sent.
  bool sendKey(unsigned long window, const std::string& keysym);
  // The pointer moved to (x, y) of the window, and a button (1 the left) pressed or released
  // there, as real input through the XTest extension: the server sends the window what a mouse
  // would. False when libXtst or the extension is missing, or the window cannot be found.
  bool pointTo(unsigned long window, int x, int y);
  bool button(int number, bool press);
  // A key pressed and released through XTest, with the modifier keys named (e.g. "Shift_L") held
  // around it; it goes to the window under the pointer. False as above.
  bool typeKey(const std::string& keysym, const std::vector<std::string>& held = {});
  // Every key and button the server holds down released through XTest, so that no key left
  // pressed (by another client, or autorepeating) keeps sending the window events; false as above.
  bool releaseAll();
  // Asks the window to close, as a window manager does for its close button (WM_DELETE_WINDOW);
  // false when the request could not be sent.
  bool requestClose(unsigned long window);
  // Gives the window a new size, as a window manager does when the user drags its border.
  bool resize(unsigned long window, int width, int height);
  // Destroys the window from this connection, as another client may.
  void destroy(unsigned long window);
  // Has the server close the connection of the window's client (XKillClient).
  void killClient(unsigned long window);
  // From now on, counts the top-level windows created on the display.
  void watchCreations();
  int creations();  // how many were created since watchCreations

 private:
  void* display_ = nullptr;
  int created_ = 0;
};

}  // namespace testsupport
