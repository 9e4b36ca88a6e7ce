// The graphics screen started offscreen for a test, and closed after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/display/display.h"
#include "platform/screen/graphics.h"

class OffscreenScreen : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SCHNITT_DISPLAY", "offscreen", 1);
    unsetenv("SCHNITT_SCREENSHOT");
    displayStart();
    std::int16_t driver = gfxDriverDetect, mode = 0;
    gfxStart(driver, mode, "");
    ASSERT_TRUE(gfxActive());
  }
  void TearDown() override { gfxClose(); }
};
