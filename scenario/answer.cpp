// The answer as text for scripts and terminals: the report lines, or the scene and its answer as
// JSON, on standard output after the run.
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// nlohmann-json: the escaping and the number forms of JSON, done by a library that keeps them.
#include <nlohmann/json.hpp>

#include "platform/numbers/decimal.h"
#include "platform/runtime/runtime.h"
#include "plot/plot.h"
#include "scenario/options.h"
#include "scenario/scenario.h"

namespace {

using nlohmann::json;

// An extended number: the digits that give it back bit for bit, and the nearest double for
// whoever needs no more; null where no double holds it.
json number(Real x) {
  json n;
  n["exact"] = decimalFromReal(x);
  // A narrowing beyond the double range would trap as an overflow: it is not made at all.
  if (realAbs(x) <= static_cast<Real>(DBL_MAX))
    n["double"] = static_cast<double>(x);
  else
    n["double"] = nullptr;
  return n;
}

json point(Vec2 p) {
  return {{"x", number(p.x)}, {"y", number(p.y)}};
}

std::vector<std::string> lines() {
  const ReportLines report = reportLines();
  std::vector<std::string> texts;
  for (int i = 0; i < 6; ++i)
    texts.push_back(report[i].str());
  return texts;
}

}  // namespace

std::string reportText() {
  std::string text;
  for (const std::string& line : lines())
    text += line + "\n";
  return text;
}

std::string answerJson(const Scene& scene, const RunOptions& options) {
  const WorldRect& world = plotState.world;
  json points = json::array();
  if (hitCount > 0)
    points.push_back({{"t", number(param1)}, {"x", number(hit1.x)}, {"y", number(hit1.y)}});
  if (hitCount > 1)
    points.push_back({{"t", number(param2)}, {"x", number(hit2.x)}, {"y", number(hit2.y)}});
  json answer = {
      {"scene",
       {{"line",
         {{"point", point(scene.line.base)},
          {"direction", point(scene.line.dir)},
          {"unitDirection", point(line.dir)}}},
        {"circle",
         {{"centre", point(scene.circle.centre)}, {"radius", number(scene.circle.radius)}}},
        {"cmPerUnit", number(scene.cmPerUnit)},
        {"world",
         {{"xmin", number(world.xmin)},
          {"ymin", number(world.ymin)},
          {"xmax", number(world.xmax)},
          {"ymax", number(world.ymax)}}}}},
      {"answer", {{"hits", hitCount}, {"points", points}}},
      {"report", lines()},
  };
  // An exploration's scene comes with the command line that draws it again.
  if (options.explore)
    answer["commandLine"] = sceneCommandLine(scene);
  // The report is plain ASCII; a byte that is not would be shown, never fail the answer.
  return answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

void writeAnswer(const Scene& scene, const RunOptions& options) {
  if (!options.report && !options.json)
    return;
  const std::string text = options.json ? answerJson(scene, options) : reportText();
  const int failed = ::writeAll(STDOUT_FILENO, text.data(), text.size());
  if (failed != 0) {
    warnUser(std::string(options.json ? "--json" : "--report") +
             ": standard output could not be written: " + std::strerror(failed));
    runHalt(1);
  }
}

void writeCommandLine(const Scene& scene, const RunOptions& options) {
  // With --json standard output holds one JSON object alone, and the command line is one of its
  // members.
  if (options.json)
    return;
  std::fflush(stdout);  // what the console wrote comes first
  const std::string line = sceneCommandLine(scene) + "\n";
  if (int error = writeAll(STDOUT_FILENO, line.data(), line.size()); error != 0)
    warnUser(std::string("the scene's command line could not be written: ") + std::strerror(error));
}
