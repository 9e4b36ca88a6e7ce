// The screenshot: the framebuffer as it stands, as the indexed PNG that png.cpp makes of it.
#include "platform/screen/screenshot.h"

#include "platform/runtime/output_file.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/settings.h"
#include "platform/screen/png.h"

bool writeScreenshot(const Framebuffer& frame, const std::string& path, std::string& error) {
  return writeOutputFile(path, indexedPng(frame), error);
}

bool encodeScreenshot(const Framebuffer& frame, std::string& png, std::string& error) {
  png = indexedPng(frame);
  error.clear();
  return true;
}

void writeRequestedScreenshot(const Framebuffer& frame) {
  const char* path = screenshotSetting();
  if (path == nullptr || *path == '\0')
    return;
  std::string error;
  if (writeScreenshot(frame, path, error))
    return;
  // Only the picture is lost: the run itself went as it went, so its exit status stays as it is.
  warnUser("screenshot not written to " + std::string(path) + ": " + error);
}
