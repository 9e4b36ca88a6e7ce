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
#include "platform/runtime/settings.h"  // programVersion
#include "plot/plot.h"
#include "scenario/explain.h"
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

// The run's own steps of the intersection and what they decided, as --explain tells them.
json solver(const Explanation& e) {
  const IntersectionSteps& s = e.steps;
  const QuadraticSteps& q = s.quadratic;
  json j = {
      {"direction", point(s.dir)},
      {"directionLength", number(e.dirLength)},
      {"w", point(s.w)},
      {"ww", number(s.ww)},
      {"wd", number(s.wd)},
      {"a", number(s.a)},
      {"b", number(s.b)},
      {"rr", number(s.rr)},
      {"c", number(s.c)},
      {"tolerance", number(quadraticTolerance)},
      {"linear", q.linear},
      {"outcome", e.outcome},
      {"distance", number(e.distance)},
      {"rrLessDistanceSquared", number(e.rSquaredLessDistanceSquared)},
  };
  if (!q.linear) {
    j["bb"] = number(q.bb);
    j["fourAC"] = number(q.a4c);
    j["discriminant"] = number(q.d);
  }
  if (q.rooted)
    j["discriminantRoot"] = number(q.root);
  json points = json::array();
  if (s.count > 0)
    points.push_back({{"t", number(s.t1)}, {"x", number(s.p1.x)}, {"y", number(s.p1.y)}});
  if (s.count > 1)
    points.push_back({{"t", number(s.t2)}, {"x", number(s.p2.x)}, {"y", number(s.p2.y)}});
  j["points"] = points;
  if (s.count == 2)
    j["chord"] = number(e.chord);
  return j;
}

// What a status of a run that ends with a report means, in the words of --help.
const char* meaning(int status) {
  switch (status) {
    case 1:
      return "the graphics screen could not be started";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 100:
      return "reading the plot file name failed";
    case 101:
      return "a write stored fewer bytes than asked (disk full, file-size limit)";
    case 102:
      return "the plot channel has no name";
    case 103:
      return "the plot channel is not open";
    case 152:
      return "device not ready";
    case 159:
      return "device out of paper";
    case 160:
      return "device write fault";
    case 162:
      return "device general failure";
    case 200:
      return "floating-point division by zero";
    case 205:
      return "floating-point overflow";
    case 207:
      return "invalid floating-point operation";
    default:
      return status > 150 && status < 200 ? "device fault" : "run-time error";
  }
}

// With --json a run that ends with a report still writes one JSON object: the report in it.
void writeErrorJson(int status, std::string_view line) {
  const std::string text = errorJson(status, line);
  writeAll(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace

std::string errorJson(int status, std::string_view line) {
  std::string report(line);
  while (!report.empty() && (report.back() == '\n' || report.back() == '\r'))
    report.pop_back();
  json error = {{"code", status}, {"report", report}, {"meaning", meaning(status)}};
  // "Runtime error 205 at 0001:2A4F." gives its location on its own too, for addr2line.
  if (const std::size_t at = report.find(" at ");
      report.starts_with("Runtime error ") && at != std::string::npos && report.ends_with("."))
    error["location"] = report.substr(at + 4, report.size() - at - 5);
  return json{{"error", error}, {"version", programVersion}}.dump() + "\n";
}

void answerErrorsAsJson() {
  runtimeOnReport(writeErrorJson);
}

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
      {"solver", solver(explain(intersectionSteps))},
      {"version", programVersion},
  };
  // An exploration's scene comes with the command line that draws it again.
  if (options.explore)
    answer["commandLine"] = sceneCommandLine(scene);
  // The report is plain ASCII; a byte that is not would be shown, never fail the answer.
  return answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

void writeAnswer(const Scene& scene, const RunOptions& options) {
  if (!options.report && !options.json && !options.explain)
    return;
  std::string text;
  if (options.json)
    text = answerJson(scene, options);
  if (options.report)
    text = reportText();
  if (options.explain)
    text += explanationText(explain(intersectionSteps));
  const int failed = ::writeAll(STDOUT_FILENO, text.data(), text.size());
  if (failed != 0) {
    warnUser(std::string(options.json     ? "--json"
                         : options.report ? "--report"
                                          : "--explain") +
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
