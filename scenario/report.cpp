// The result report: six German lines over the drawing.
#include <string>

#include "plot/plot.h"
#include "scenario/format.h"
#include "scenario/scenario.h"

namespace {

// The report's numbers: at least five characters, at most ten.
std::string number(Real x, int decimals) {
  return formatReal(x, 5, decimals, 10);
}

// A line made of two pieces: each piece is stored on its own, then the two together, and every
// store keeps only the first 80 characters.
ReportLine joined(const ReportLine& piece1, const ReportLine& piece2) {
  return ReportLine(piece1.str() + piece2.str());
}

ReportLine resultLine() {
  switch (hitCount) {
    case 0:
      return ReportLine("Gerade schneidet den Kreis nicht");
    case 1:
      return joined(ReportLine("Die Gerade ist eine Tangente Beruehrungspunkt: ("),
                    ReportLine(number(hit1.x, 2) + "/" + number(hit1.y, 2) + ")"));
    case 2:
      return joined(ReportLine("2 Schnittpunkte:  Punkt1:(" + number(hit1.x, 2) + "/" +
                               number(hit1.y, 2) + ")"),
                    ReportLine("    Punkt2:(" + number(hit2.x, 2) + "/" + number(hit2.y, 2) + ")"));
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
  lines[1] = joined(
      ReportLine("Gerade; Punkt(" + number(line.base.x, 2) + "/" + number(line.base.y, 2) + ")"),
      ReportLine(" Richtungsvektor(" + number(line.dir.x, 2) + "/" + number(line.dir.y, 2) + ")"));
  lines[2] = joined(ReportLine("Kreis: Punkt(" + number(circle.centre.x, 2) + "/" +
                               number(circle.centre.y, 2) + ")"),
                    ReportLine(" Radius(" + number(circle.radius, 2) + ")"));
  lines[3] = joined(
      ReportLine("Weltgrenzen: X von " + number(world.xmin, 1) + " bis " + number(world.xmax, 1)),
      ReportLine("   Y von " + number(world.ymin, 1) + " bis " + number(world.ymax, 1)));
  lines[4] = ReportLine("1 Einheit entspricht " + number(plotState.cmPerUnit, 3) + "  cm");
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
