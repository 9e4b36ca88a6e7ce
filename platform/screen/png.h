// The screen as an indexed PNG, made here from first principles: four bits a pixel with the
// 16-colour palette, compressed by a deflate of our own for pictures of this kind, with its own
// CRC-32 and Adler-32. No library: the same bytes on every machine, and in the page's build too.
#pragma once

#include <string>

#include "platform/screen/framebuffer.h"

// The whole PNG file of the frame.
std::string indexedPng(const Framebuffer& frame);
