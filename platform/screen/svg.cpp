// The screen as SVG. Every step becomes paths in whole and half pixels: a line runs through the
// centres of its end pixels, one unit wide with square ends, so that it covers those two pixels
// whole as the framebuffer's line does; a dot and the font's pixels are filled squares. Steps of
// one kind and colour in a row share one path, in the order they were drawn.
#include <array>
#include <cstdio>
#include <string>

#include "platform/screen/picture.h"
#include "platform/screen/picture_parts.h"

namespace {

using picture_parts::printable;
using picture_parts::rgbOf;

std::string colourText(std::uint8_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgbOf(colour)));
  return text;
}

// Text for XML's character data and attributes: the five characters with a meaning escaped, and
// every code the font does not draw as itself (control codes, which XML does not allow at all, and
// the upper half, which is not UTF-8) as the replacement character.
void appendEscaped(std::string& out, std::string_view text) {
  for (unsigned char code : text) {
    switch (code) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (printable(code))
          out.push_back(static_cast<char>(code));
        else
          out += "&#xFFFD;";
    }
  }
}

void appendNumber(std::string& out, long value) {
  picture_parts::appendInteger(out, value);
}

// A pixel's centre, v + 0.5, exactly: "-2.5" for -3.
void appendCentre(std::string& out, long v) {
  if (v < 0) {
    out.push_back('-');
    v = -v - 1;
  }
  picture_parts::appendInteger(out, v);
  out += ".5";
}

void appendCentrePoint(std::string& out, int x, int y) {
  appendCentre(out, x);
  out.push_back(' ');
  appendCentre(out, y);
}

// A filled square run: x, y its top-left pixel, `length` pixels to the right.
void appendRun(std::string& d, int x, int y, int length) {
  d.push_back('M');
  appendNumber(d, x);
  d.push_back(' ');
  appendNumber(d, y);
  d.push_back('h');
  appendNumber(d, length);
  d += "v1h-";
  appendNumber(d, length);
  d.push_back('z');
}

enum class Group { none, stroke, fill };

}  // namespace

std::string svgPicture(const Picture& picture, std::string_view title) {
  std::string out;
  out.reserve(16384);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "version=\"1.1\" width=\"640px\" "
      "height=\"480px\" viewBox=\"0 0 640 480\" shape-rendering=\"crispEdges\">\n"
      "<title>";
  appendEscaped(out, title);
  out +=
      "</title>\n"
      "<rect width=\"640\" height=\"480\" fill=\"#000000\"/>\n";
  const std::size_t bodyStart = out.size();
  std::array<bool, 128> used{};  // the glyphs drawn, by key

  Group open = Group::none;
  std::uint8_t openColour = 0;
  std::string d;
  auto close = [&] {
    if (open == Group::none)
      return;
    out += "<path d=\"";
    out += d;
    if (open == Group::stroke) {
      out += "\" fill=\"none\" stroke=\"";
      out += colourText(openColour);
      out += "\" stroke-width=\"1\" stroke-linecap=\"square\"/>\n";
    } else {
      out += "\" fill=\"";
      out += colourText(openColour);
      out += "\"/>\n";
    }
    open = Group::none;
    d.clear();
  };
  auto into = [&](Group group, std::uint8_t colour) {
    if (open != group || openColour != colour) {
      close();
      open = group;
      openColour = colour;
    }
  };

  for (const PictureStep& step : picture_parts::visibleSteps(picture)) {
    switch (step.kind) {
      case PictureStep::Kind::clear:
        break;
      case PictureStep::Kind::line:
        if (step.x1 == step.x2 && step.y1 == step.y2) {
          // A dot as a square of its own: renderers differ on a line of length zero.
          into(Group::fill, step.colour);
          appendRun(d, step.x1, step.y1, 1);
        } else {
          into(Group::stroke, step.colour);
          d.push_back('M');
          appendCentrePoint(d, step.x1, step.y1);
          d.push_back('L');
          appendCentrePoint(d, step.x2, step.y2);
        }
        break;
      case PictureStep::Kind::text: {
        close();
        const picture_parts::ShownText shown = picture_parts::shownText(step);
        if (shown.text.empty())
          break;
        // Each character as its glyph, in the text's colour; the characters again over their
        // pixels, one font unit a pixel row and stretched to the cells, painted in nothing: found
        // and copied as text, read out, never seen.
        out += "<g fill=\"";
        out += colourText(step.colour);
        out += "\">";
        long x = shown.x;
        for (unsigned char code : shown.text) {
          if (!picture_parts::blankGlyph(code)) {
            const int key = picture_parts::glyphKey(code);
            used[static_cast<std::size_t>(key)] = true;
            out += "<use xlink:href=\"#g";
            appendNumber(out, key);
            out += "\" x=\"";
            appendNumber(out, x);
            out += "\" y=\"";
            appendNumber(out, shown.y);
            out += "\"/>";
          }
          x += fontWidth;
        }
        out += "<text x=\"";
        appendNumber(out, shown.x);
        out += "\" y=\"";
        appendNumber(out, shown.y + 7);
        out += "\" font-family=\"monospace\" font-size=\"8\" textLength=\"";
        appendNumber(out, static_cast<long>(shown.text.size()) * 8);
        out += "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"none\" xml:space=\"preserve\">";
        appendEscaped(out, shown.text);
        out += "</text></g>\n";
        break;
      }
    }
  }
  close();
  // The glyphs the texts show, each once, in its own cell: (0, 0) its top-left corner.
  std::string glyphs = "<defs>\n";
  for (std::size_t key = 0; key < used.size(); ++key) {
    if (!used[key])
      continue;
    glyphs += "<path id=\"g";
    appendNumber(glyphs, static_cast<long>(key));
    glyphs += "\" d=\"";
    picture_parts::forEachRunOfGlyph(
        fontGlyph(static_cast<unsigned char>(key == 0 ? 1 : key)),
        [&](int column, int row, int length) { appendRun(glyphs, column, row, length); });
    glyphs += "\"/>\n";
  }
  glyphs += "</defs>\n";
  if (glyphs.size() > 16)
    out.insert(bodyStart, glyphs);
  out += "</svg>\n";
  return out;
}
