// The screen as the steps that drew it, in device pixels, and the vector pictures written from
// them: SVG and PDF, each 640 x 480 and rendering like the framebuffer at that size.
//
// The writers work on a picture in memory and give its bytes back: they open no file and never end
// the run, so a page can offer the same pictures for download as the program writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One drawing step as the framebuffer got it. Coordinates are device pixels, (0, 0) the top-left
// pixel, y down; a step may reach past the screen's edges, which cut it as they cut the drawing.
struct PictureStep {
  enum class Kind : std::uint8_t {
    clear,  // the whole screen in the background colour: nothing before it shows
    line,   // from (x1, y1) to (x2, y2), both end points included
    text,   // `text` in the 8 x 8 font, the first character's top-left corner at (x1, y1)
  };
  Kind kind = Kind::line;
  std::uint8_t colour = 0;  // the palette's number, 0..15
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  std::string text;
  bool operator==(const PictureStep&) const = default;
};

// The steps of the screen in the order they were drawn. A clear empties the record but for itself:
// what it wiped can never show again, and a record kept over many frames stays one frame long.
struct Picture {
  std::vector<PictureStep> steps;

  void clear();
  void line(std::uint8_t colour, int x1, int y1, int x2, int y2);
  void text(std::uint8_t colour, int x, int y, std::string_view text);
};

// The title a picture of the screen carries, as the window's.
inline constexpr std::string_view pictureTitle = "Schnitt Kreis/Gerade";

// SVG: 640 x 480 user units and pixels on a black background; lines through the pixels' centres,
// one unit wide with square ends and crisp edges; text as the font's pixels, each text's characters
// also kept as invisible text for search, copying and screen readers.
std::string svgPicture(const Picture& picture, std::string_view title = pictureTitle);

// PDF: one page of 640 x 480 points, a point a pixel, the black background painted first; lines as
// hairlines through the pixels' centres, the font's pixels as squares a little smaller than a
// pixel, and each text's characters as an invisible text layer; the page's stream deflated where
// the build has zlib (`compress` false: stored as it is, as a build without zlib writes it).
std::string pdfPicture(const Picture& picture, std::string_view title = pictureTitle,
                       bool compress = true);

// Which picture a path asks for, by its ending (".svg", ".pdf", in any case).
enum class PictureFormat { none, svg, pdf };
PictureFormat pictureFormatOf(std::string_view path);

// The picture written to `path` as SVG or PDF by its ending, by the rules of writeOutputFile
// (platform/runtime/output_file.h), the screenshot's: a file replaced whole, links as the rule for
// protected links allows, the run's own descriptors, devices and FIFOs in place. False with the
// reason in `error`, also for a path with neither ending.
bool writePicture(const Picture& picture, const std::string& path, std::string& error);
