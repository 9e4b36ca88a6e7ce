// The result report: six German lines over the drawing.
#include <initializer_list>
#include <string>
#include <string_view>

#include "plot/plot.h"
#include "scenario/format.h"
#include "scenario/scenario.h"

namespace {

// The report's numbers: at least five characters, at most ten.
std::string number(Real x, int decimals) {
  return formatReal(x, 5, decimals, 10);
}

// A line made of two pieces: each piece is stored on its own, then the two together, and every
// store keeps only the first 80 characters. The pieces' parts are put together in one text.
ReportLine joined(std::initializer_list<std::string_view> piece1,
                  std::initializer_list<std::string_view> piece2) {
  static std::string line;
  line.clear();
  for (const std::initializer_list<std::string_view>& piece : {piece1, piece2}) {
    const std::size_t start = line.size();
    for (const std::string_view part : piece)
      line += part;
    if (line.size() - start > ReportLine::capacity)
      line.resize(start + ReportLine::capacity);
  }
  return ReportLine(line);
}

ReportLine resultLine() {
  switch (hitCount) {
    case 0:
      return ReportLine("Gerade schneidet den Kreis nicht");
    case 1:
      return joined({"Die Gerade ist eine Tangente Beruehrungspunkt: ("},
                    {number(hit1.x, 2), "/", number(hit1.y, 2), ")"});
    case 2:
      return joined({"2 Schnittpunkte:  Punkt1:(", number(hit1.x, 2), "/", number(hit1.y, 2), ")"},
                    {"    Punkt2:(", number(hit2.x, 2), "/", number(hit2.y, 2), ")"});
    default:
      // The intersection never gives another count; should one ever arrive, say so plainly.
      return ReportLine("Schnittpunktzahl unbekannt: " + std::to_string(hitCount));
  }
}

}  // namespace

ReportLines reportLines() {
  const WorldRect& world = plotState.world;
  ReportLines lines{};
  lines[0] = ReportLine("Schnitt Kreis/Gerade:");
  lines[1] = joined({"Gerade; Punkt(", number(line.base.x, 2), "/", number(line.base.y, 2), ")"},
                    {" Richtungsvektor(", number(line.dir.x, 2), "/", number(line.dir.y, 2), ")"});
  lines[2] =
      joined({"Kreis: Punkt(", number(circle.centre.x, 2), "/", number(circle.centre.y, 2), ")"},
             {" Radius(", number(circle.radius, 2), ")"});
  lines[3] = joined({"Weltgrenzen: X von ", number(world.xmin, 1), " bis ", number(world.xmax, 1)},
                    {"   Y von ", number(world.ymin, 1), " bis ", number(world.ymax, 1)});
  lines[4] = joined({"1 Einheit entspricht ", number(plotState.cmPerUnit, 3), "  cm"}, {});
  lines[5] = resultLine();
  return lines;
}

namespace {
ReportLines built{};
}  // namespace

void buildReport() {
  built = reportLines();
  writeTextBlock(built, 6);
}

const ReportLines& builtReport() {
  return built;
}
