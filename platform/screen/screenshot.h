// The screen as a picture file: an indexed PNG, four bits a pixel, with the 16-colour palette.
#pragma once

#include <string>

#include "platform/screen/framebuffer.h"

// Writes the frame to `path`. A regular file, or a name not taken yet, is replaced by a new file
// made without a name in the same folder and named only when it is whole, so a reader finds the old
// file or the whole new one, never half of it, and nothing is left behind. A symbolic link is
// followed as the kernel's rule for protected links allows (never a link of another user in a
// sticky folder that anyone may write to), the link left standing. A name of one of the run's own
// descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written through that descriptor, at its
// offset. Anything else at the path (a device, a FIFO, a socket) is written in place and never
// replaced. False on failure, with the reason in `error`.
bool writeScreenshot(const Framebuffer& frame, const std::string& path, std::string& error);

// The frame as the bytes of the same PNG file, in memory: for a display that sends pictures to a
// terminal as PNG. False with the encoder's reason in `error`.
bool encodeScreenshot(const Framebuffer& frame, std::string& png, std::string& error);

// The screenshot asked for by SCHNITT_SCREENSHOT, if it is set and not empty; a failure is told on
// standard error in one line and changes nothing else.
void writeRequestedScreenshot(const Framebuffer& frame);
