// The record of the screen's steps, and the parts both picture writers share.
#include "platform/screen/picture.h"

#include <algorithm>
#include <cctype>

#include "platform/runtime/output_file.h"
#include "platform/screen/picture_parts.h"

// Drawing calls append steps to one vector, and a clear drops what came before, leaving itself as
// the first step. To write a picture, the path's ending picks the format, the matching writer
// builds all the bytes in memory, and writeOutputFile puts them at the path. The helpers at the
// end cut steps and characters that cannot show.
void Picture::clear() {
  steps.clear();
  steps.push_back({PictureStep::Kind::clear, 0, 0, 0, 0, 0, {}});
}

void Picture::line(std::uint8_t colour, int x1, int y1, int x2, int y2) {
  steps.push_back(
      {PictureStep::Kind::line, static_cast<std::uint8_t>(colour & 15u), x1, y1, x2, y2, {}});
}

void Picture::text(std::uint8_t colour, int x, int y, std::string_view text) {
  steps.push_back({PictureStep::Kind::text, static_cast<std::uint8_t>(colour & 15u), x, y, x, y,
                   std::string(text)});
}

PictureFormat pictureFormatOf(std::string_view path) {
  auto endsWith = [&](std::string_view ending) {
    // The size test comes first because std::equal reads as many characters of the path as the
    // ending has; being strict, it also turns down a bare ".svg".
    return path.size() > ending.size() &&
           std::equal(ending.rbegin(), ending.rend(), path.rbegin(), [](char a, char b) {
             return a == std::tolower(static_cast<unsigned char>(b));
           });
  };
  if (endsWith(".svg"))
    return PictureFormat::svg;
  if (endsWith(".pdf"))
    return PictureFormat::pdf;
  return PictureFormat::none;
}

bool writePicture(const Picture& picture, const std::string& path, std::string& error) {
  switch (pictureFormatOf(path)) {
    case PictureFormat::svg:
      return writeOutputFile(path, svgPicture(picture), error);
    case PictureFormat::pdf:
      return writeOutputFile(path, pdfPicture(picture), error);
    case PictureFormat::none:
      break;
  }
  error = "the name ends neither in .svg nor in .pdf";
  return false;
}

namespace picture_parts {

std::span<const PictureStep> visibleSteps(const Picture& picture) {
  const auto& steps = picture.steps;
  auto lastClear = std::find_if(steps.rbegin(), steps.rend(), [](const PictureStep& step) {
    return step.kind == PictureStep::Kind::clear;
  });
  // Counted from the front, this is the index just after the last clear: 1 for clear, line, text,
  // and 0 without a clear. The span points into the picture's own vector, so adding steps may
  // invalidate it.
  const std::size_t from = static_cast<std::size_t>(steps.rend() - lastClear);
  return std::span<const PictureStep>(steps).subspan(from);
}

ShownText shownText(const PictureStep& text) {
  ShownText shown;
  shown.y = text.y1;
  if (text.y1 <= -fontHeight || text.y1 >= Framebuffer::height)
    return shown;
  long left = text.x1;
  for (char code : text.text) {
    if (left >= Framebuffer::width)
      break;
    // With x1 = -20 the characters start at -20, -12 and -4; the first two are skipped and x
    // becomes -4.
    if (left > -fontWidth) {
      if (shown.text.empty())
        shown.x = static_cast<int>(left);
      shown.text.push_back(code);
    }
    left += fontWidth;
  }
  return shown;
}

}  // namespace picture_parts
