// The display room's part of the platform's start: it hands the screen the way to open a display
// and the keyboard the display's keys, so that neither of them knows a display.
#include "platform/display/display.h"
#include "platform/keys/key_source.h"
#include "platform/keys/stdin_keys.h"  // stdinPollKeys
#include "platform/screen/graphics.h"

namespace {

std::unique_ptr<ScreenView> openView() {
  return openDisplay();
}

// The keys of the display the screen shows; standard input's while it shows none.
class ShownDisplayKeys final : public KeySource {
 public:
  void pollKeys(std::deque<InputEvent>& events, int waitMs) override {
    if (Display* display = gfxDisplay())
      display->pollKeys(events, gfxFramebuffer(), waitMs);
    else
      stdinPollKeys(events, waitMs);
  }
  void showScreen() override {
    if (Display* display = gfxDisplay())
      display->present(gfxFramebuffer());
  }
  bool keysFromStandardInput() const override {
    const Display* display = gfxDisplay();
    return display == nullptr || display->traits().keysFromStandardInput;
  }
  bool pointerOnRequest() const override {
    const Display* display = gfxDisplay();
    return display != nullptr && display->traits().pointerOnRequest;
  }
};

ShownDisplayKeys shownDisplayKeys;

}  // namespace

void displayStart() {
  gfxOpenViewsWith(openView);
  keyboardUseSource(&shownDisplayKeys);
}

Display* gfxDisplay() {
  return dynamic_cast<Display*>(gfxView());
}
