// What shows the screen's frames: the screen holds one while it is on and hands it every frame to
// show. The display room opens them (a window, a terminal, memory only) and gives the screen the
// way to (gfxOpenViewsWith), so that the screen knows no display.
#pragma once

#include "platform/screen/framebuffer.h"

class ScreenView {
 public:
  virtual ~ScreenView() = default;

  // Shows the framebuffer as it is now.
  virtual void present(const Framebuffer& frame) = 0;
};
