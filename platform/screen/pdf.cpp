// The screen as a PDF page. The page's coordinates are turned to the screen's (y down from the
// top-left corner, a point a pixel) and every step drawn in whole and half points: a line as a
// hairline through the centres of its pixels, which a renderer draws one device pixel wide at any
// size; a dot and the font's pixels as squares a tenth of a pixel smaller on each side, so that a
// renderer that fills every pixel a shape touches does not spill into the neighbours. Each glyph is
// a form of its own, drawn at every character that shows it, and the characters are also written
// as invisible text, so that a reader finds and copies the report.
#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/screen/font.h"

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
  X(deflateInit2_)                \
  X(deflateBound)                 \
  X(deflate)                      \
  X(deflateEnd)

SCHNITT_LIBRARY_TABLE(ZLibrary, SCHNITT_ZLIB_FUNCTIONS);

ZLibrary zlib;

bool loadZlib() {
  static const bool loaded = openLibrary("libz.so.1", zlib);
  return loaded;
}
#endif

// The page's content deflated in place; false, the bytes left as they are, where there is no zlib
// (a build without it, or a library that cannot be loaded): the page is then stored as it is.
bool deflateStream(std::string& bytes) {
#if SCHNITT_HAVE_ZLIB
  if (!loadZlib())
    return false;
  z_stream z{};
  // The page is short lines of a few words that repeat within a few lines: the fastest level and
  // a 4 KiB window find nearly every repeat, and the small window and hash leave few fresh pages to
  // touch.
  if (zlib.deflateInit2_(&z, Z_BEST_SPEED, Z_DEFLATED, 12, 4, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                         static_cast<int>(sizeof z)) != Z_OK)
    return false;
  std::string packed(zlib.deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  const bool done = zlib.deflate(&z, Z_FINISH) == Z_STREAM_END;
  packed.resize(packed.size() - z.avail_out);
  zlib.deflateEnd(&z);
  if (!done)
    return false;
  bytes = std::move(packed);
  return true;
#else
  (void)bytes;
  return false;
#endif
}

void appendNumber(std::string& out, long value) {
  picture_parts::appendInteger(out, value);
}

// A colour component, a byte's share of 255 to four places (whatever the locale's decimal point):
// read back and scaled by 255 it rounds to the byte again.
void appendComponent(std::string& out, unsigned byte) {
  const unsigned share = (byte * 10000 + 127) / 255;
  if (share >= 10000) {
    out.push_back('1');
    return;
  }
  char digits[] = "0.0000";
  for (int i = 5, rest = static_cast<int>(share); i >= 2; --i, rest /= 10)
    digits[i] = static_cast<char>('0' + rest % 10);
  out += digits;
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

// A number of tenths as PDF writes numbers, into `at`; where it ends.
char* putTenths(char* at, long tenths) {
  if (tenths < 0) {
    *at++ = '-';
    tenths = -tenths;
  }
  at = std::to_chars(at, at + 24, tenths / 10).ptr;
  if (tenths % 10 != 0) {
    *at++ = '.';
    *at++ = static_cast<char>('0' + tenths % 10);
  }
  return at;
}

// A run of pixels from (x, y), `length` to the right, as a filled rectangle inset by a tenth; the
// pixel (x, y) spans x - 0.5 to x + 0.5, its centre at the whole numbers.
void appendInsetRun(std::string& out, int x, int y, int length) {
  char text[96];
  char* at = putTenths(text, 10L * x - 4);
  *at++ = ' ';
  at = putTenths(at, 10L * y - 4);
  *at++ = ' ';
  at = putTenths(at, 10L * length - 2);
  static constexpr char height[] = " 0.8 re\n";
  out.append(text, at).append(height, sizeof height - 1);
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

// A glyph's pixels as inset squares in its own cell, (0, 0) its top-left corner: a form the page
// draws at each of its characters.
std::string glyphForm(unsigned char code) {
  std::string out;
  picture_parts::forEachRunOfGlyph(fontGlyph(code), [&](int column, int row, int length) {
    appendInsetRun(out, column, row, length);
  });
  out += "f";
  return out;
}

// The glyph forms a page draws, by key.
using UsedGlyphs = std::array<bool, 128>;

std::string pageContent(const Picture& picture, UsedGlyphs& used) {
  std::string out;
  out.reserve(16384);
  out +=
      "q\n"
      "0 0 0 rg\n0 0 640 480 re\nf\n"
      // From here on the screen's own coordinates, y down, with (0, 0) the centre of its top-left
      // pixel: a line between whole numbers runs through the pixels' centres.
      "1 0 0 -1 0.5 479.5 cm\n"
      "0 w\n2 J\n0 j\n";
  Group open = Group::none;
  std::uint8_t openColour = 0;
  std::uint8_t strokeColour = 0xFF;  // none set yet
  std::uint8_t fillColour = 0xFF;
  bool pathOpen = false;  // a stroke path holds a line, which ended at (lastX, lastY)
  int lastX = 0;
  int lastY = 0;
  auto close = [&] {
    pathOpen = false;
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
          // A line that starts where the last one of its path ended goes on from there, as the
          // circle's chords do: hairlines have no joins to change.
          if (!(pathOpen && step.x1 == lastX && step.y1 == lastY)) {
            appendNumber(out, step.x1);
            out.push_back(' ');
            appendNumber(out, step.y1);
            out += " m ";
          }
          lastX = step.x2;
          lastY = step.y2;
          pathOpen = true;
          appendNumber(out, step.x2);
          out.push_back(' ');
          appendNumber(out, step.y2);
          out += " l\n";
        }
        break;
      case PictureStep::Kind::text: {
        picture_parts::ShownText shown = picture_parts::shownText(step);
        if (shown.text.empty())
          break;
        close();
        if (fillColour != step.colour) {
          appendColour(out, step.colour, "rg");
          fillColour = step.colour;
        }
        // Each character as its glyph's form, the cells eight pixels apart; a blank is only the
        // step to the next.
        out += "q\n";
        long x = shown.x;
        long at = 0;
        bool moved = false;
        for (unsigned char code : shown.text) {
          const int glyph = picture_parts::glyphKey(code);
          if (!picture_parts::blankGlyph(code)) {
            out += "1 0 0 1 ";
            appendNumber(out, x - at);
            out.push_back(' ');
            appendNumber(out, moved ? 0 : shown.y);
            out += " cm /G";
            appendNumber(out, glyph);
            out += " Do\n";
            used[static_cast<std::size_t>(glyph)] = true;
            at = x;
            moved = true;
          }
          x += fontWidth;
        }
        out += "Q\n";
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
  UsedGlyphs used{};
  // The page's content first, then the glyphs' forms in the order of their keys.
  std::vector<std::string> streams = {pageContent(picture, used)};
  for (std::size_t key = 0; key < used.size(); ++key) {
    if (used[key])
      streams.push_back(glyphForm(static_cast<unsigned char>(key == 0 ? 1 : key)));
  }
  // The glyphs' forms are a few lines each and stay as they are.
  const bool deflated = compress && deflateStream(streams[0]);

  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    appendNumber(out, static_cast<long>(offsets.size()));
    out += " 0 obj\n";
    out += body;
    out += "\nendobj\n";
  };
  auto stream = [](const std::string& dictionary, const std::string& bytes) {
    std::string body = "<< " + dictionary + "/Length ";
    appendNumber(body, static_cast<long>(bytes.size()));
    body += " >>\nstream\n";
    body += bytes;
    body += "\nendstream";
    return body;
  };
  // The glyphs' forms follow the six objects of the document, numbered in the order of their keys.
  constexpr long firstGlyph = 7;
  std::string glyphs;
  long next = firstGlyph;
  for (std::size_t key = 0; key < used.size(); ++key) {
    if (!used[key])
      continue;
    glyphs += "/G";
    appendNumber(glyphs, static_cast<long>(key));
    glyphs.push_back(' ');
    appendNumber(glyphs, next++);
    glyphs += " 0 R ";
  }
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 640 480] "
      "/Resources << /Font << /F1 5 0 R >> /XObject << " +
      glyphs + ">> >> /Contents 4 0 R >>");
  object(stream(deflated ? "/Filter /FlateDecode " : "", streams[0]));
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  std::string info = "<< /Title ";
  appendLiteral(info, title);
  info += " /Producer (schnitt) >>";
  object(info);
  for (std::size_t i = 1; i < streams.size(); ++i)
    object(stream("/Type /XObject /Subtype /Form /BBox [-0.5 -0.5 7.5 7.5] ", streams[i]));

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
