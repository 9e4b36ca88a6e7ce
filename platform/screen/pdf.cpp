// The screen as a PDF page. The page's coordinates are turned to the screen's (y down from the
// top-left corner, a point a pixel) and every step drawn in whole and half points: a line as a
// hairline through the centres of its pixels, which a renderer draws one device pixel wide at any
// size; a dot and the font's pixels as squares a tenth of a pixel smaller on each side, so that a
// renderer that fills every pixel a shape touches does not spill into the neighbours.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/screen/picture.h"
#include "platform/screen/picture_parts.h"

#if SCHNITT_HAVE_ZLIB
#include <zlib.h>

#include "platform/runtime/library.h"
#endif

namespace {

using picture_parts::printable;
using picture_parts::rgbOf;

#if SCHNITT_HAVE_ZLIB
// zlib is opened when the first PDF is written: a run without one never loads it.
#define SCHNITT_ZLIB_FUNCTIONS(X) \
  X(compressBound)                \
  X(compress2)

SCHNITT_LIBRARY_TABLE(ZLibrary, SCHNITT_ZLIB_FUNCTIONS);

ZLibrary zlib;

bool loadZlib() {
  static const bool loaded = openLibrary("libz.so.1", zlib);
  return loaded;
}
#endif

// The page's stream deflated in place; false, the bytes left as they are, where there is no zlib
// (a build without it, or a library that cannot be loaded): the page is then stored as it is.
bool deflateStream(std::string& bytes) {
#if SCHNITT_HAVE_ZLIB
  if (!loadZlib())
    return false;
  uLongf size = zlib.compressBound(static_cast<uLong>(bytes.size()));
  std::string packed(size, '\0');
  if (zlib.compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                     reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                     Z_BEST_COMPRESSION) != Z_OK)
    return false;
  packed.resize(size);
  bytes = std::move(packed);
  return true;
#else
  (void)bytes;
  return false;
#endif
}

// A number of whole and half units, as PDF writes numbers.
void appendHalves(std::string& out, long halves) {
  if (halves < 0) {
    out.push_back('-');
    halves = -halves;
  }
  out += std::to_string(halves / 2);
  if (halves % 2 != 0)
    out += ".5";
}

void appendNumber(std::string& out, long value) {
  out += std::to_string(value);
}

// A colour component, a byte's share of 255 to four places: read back and scaled by 255 it rounds
// to the byte again.
void appendComponent(std::string& out, unsigned byte) {
  char text[16];
  std::snprintf(text, sizeof text, "%.4f", byte / 255.0);
  out += text;
}

void appendColour(std::string& out, std::uint8_t colour, const char* op) {
  const std::uint32_t rgb = rgbOf(colour);
  appendComponent(out, (rgb >> 16) & 0xFF);
  out.push_back(' ');
  appendComponent(out, (rgb >> 8) & 0xFF);
  out.push_back(' ');
  appendComponent(out, rgb & 0xFF);
  out.push_back(' ');
  out += op;
  out.push_back('\n');
}

// A number of tenths, as PDF writes numbers.
void appendTenths(std::string& out, long tenths) {
  if (tenths < 0) {
    out.push_back('-');
    tenths = -tenths;
  }
  out += std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    out.push_back('.');
    out.push_back(static_cast<char>('0' + tenths % 10));
  }
}

// A run of pixels from (x, y), `length` to the right, as a filled rectangle inset by a tenth.
void appendInsetRun(std::string& out, int x, int y, int length) {
  appendTenths(out, 10L * x + 1);
  out.push_back(' ');
  appendTenths(out, 10L * y + 1);
  out.push_back(' ');
  appendTenths(out, 10L * length - 2);
  out += " 0.8 re\n";
}

// A PDF literal string: the delimiters and the escape character escaped, every code the font does
// not draw as itself written as "?".
void appendLiteral(std::string& out, std::string_view text) {
  out.push_back('(');
  for (unsigned char code : text) {
    if (code == '(' || code == ')' || code == '\\')
      out.push_back('\\');
    out.push_back(printable(code) ? static_cast<char>(code) : '?');
  }
  out.push_back(')');
}

enum class Group { none, stroke, fill };

std::string pageContent(const Picture& picture) {
  std::string out;
  out.reserve(16384);
  out +=
      "q\n"
      "0 0 0 rg\n0 0 640 480 re\nf\n"
      // From here on the screen's own coordinates: (0, 0) its top-left corner, y down.
      "1 0 0 -1 0 480 cm\n"
      "0 w\n2 J\n0 j\n";
  Group open = Group::none;
  std::uint8_t openColour = 0;
  std::uint8_t strokeColour = 0xFF;  // none set yet
  std::uint8_t fillColour = 0xFF;
  auto close = [&] {
    if (open == Group::stroke)
      out += "S\n";
    else if (open == Group::fill)
      out += "f\n";
    open = Group::none;
  };
  auto into = [&](Group group, std::uint8_t colour) {
    if (open == group && openColour == colour)
      return;
    close();
    open = group;
    openColour = colour;
    std::uint8_t& current = group == Group::stroke ? strokeColour : fillColour;
    if (current != colour) {
      appendColour(out, colour, group == Group::stroke ? "RG" : "rg");
      current = colour;
    }
  };
  std::vector<picture_parts::ShownText> texts;

  for (const PictureStep& step : picture_parts::visibleSteps(picture)) {
    switch (step.kind) {
      case PictureStep::Kind::clear:
        break;
      case PictureStep::Kind::line:
        if (step.x1 == step.x2 && step.y1 == step.y2) {
          into(Group::fill, step.colour);
          appendInsetRun(out, step.x1, step.y1, 1);
        } else {
          into(Group::stroke, step.colour);
          appendHalves(out, 2L * step.x1 + 1);
          out.push_back(' ');
          appendHalves(out, 2L * step.y1 + 1);
          out += " m ";
          appendHalves(out, 2L * step.x2 + 1);
          out.push_back(' ');
          appendHalves(out, 2L * step.y2 + 1);
          out += " l\n";
        }
        break;
      case PictureStep::Kind::text: {
        picture_parts::ShownText shown = picture_parts::shownText(step);
        if (shown.text.empty())
          break;
        into(Group::fill, step.colour);
        picture_parts::forEachGlyphRun(
            step, [&](int x, int y, int length) { appendInsetRun(out, x, y, length); });
        texts.push_back(std::move(shown));
        break;
      }
    }
  }
  close();
  out += "Q\n";
  if (!texts.empty()) {
    // The characters in the page's own upright coordinates, the base line under the font's seventh
    // row: Courier at 10 points, its 0.6 em stretched to the cells' 8 points, stays within the
    // row's 10 points, so that a reader keeps the lines apart. Render mode 3 paints nothing.
    out += "BT\n3 Tr\n/F1 10 Tf\n133.3333 Tz\n";
    for (const picture_parts::ShownText& text : texts) {
      out += "1 0 0 1 ";
      appendNumber(out, text.x);
      out.push_back(' ');
      appendNumber(out, 480 - (text.y + 7));
      out += " Tm\n";
      appendLiteral(out, text.text);
      out += " Tj\n";
    }
    out += "ET\n";
  }
  return out;
}

}  // namespace

std::string pdfPicture(const Picture& picture, std::string_view title, bool compress) {
  std::string content = pageContent(picture);
  const bool deflated = compress && deflateStream(content);

  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size());
    out += " 0 obj\n";
    out += body;
    out += "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 640 480] "
      "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>");
  std::string stream = "<< /Length " + std::to_string(content.size());
  if (deflated)
    stream += " /Filter /FlateDecode";
  stream += " >>\nstream\n";
  stream += content;
  stream += "\nendstream";
  object(stream);
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  std::string info = "<< /Title ";
  appendLiteral(info, title);
  info += " /Producer (schnitt) >>";
  object(info);

  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}
