// The offscreen display: the framebuffer is only memory, the keys come from standard input.
#include "platform/display/display.h"
#include "platform/keys/stdin_keys.h"  // stdinPollKeys

namespace {

class OffscreenDisplay final : public Display {
 public:
  Traits traits() const override { return {.keysFromStandardInput = true}; }

  void present(const Framebuffer&) override {}

  void pollKeys(std::deque<InputEvent>& events, const Framebuffer&, int waitMs) override {
    stdinPollKeys(events, waitMs);
  }
};

}  // namespace

std::unique_ptr<Display> createOffscreenDisplay(CannotOpen&) {
  return std::make_unique<OffscreenDisplay>();
}
