// The screen as a picture file: an indexed PNG, four bits a pixel, with the 16-colour palette.
#pragma once

#include <string>

#include "platform/screen/framebuffer.h"

// Writes the frame to `path` as writeOutputFile writes a whole file: a regular file, or a name not
// taken yet, replaced whole and nothing left behind; a link followed as the rule for protected
// links allows and left standing; the run's own descriptors written at their offset; a device, a
// FIFO or a socket written in place, never replaced. False on failure, with the reason in `error`.
bool writeScreenshot(const Framebuffer& frame, const std::string& path, std::string& error);

// The frame as the bytes of the same PNG file, in memory: for a display that sends pictures to a
// terminal as PNG. False with the encoder's reason in `error`.
bool encodeScreenshot(const Framebuffer& frame, std::string& png, std::string& error);

// The screenshot asked for by SCHNITT_SCREENSHOT, if it is set and not empty; a failure is told on
// standard error in one line and changes nothing else.
void writeRequestedScreenshot(const Framebuffer& frame);
