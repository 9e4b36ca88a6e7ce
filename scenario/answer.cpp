// The answer as text for scripts and terminals: the report lines, or the scene and its answer as
// JSON, on standard output after the run.
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// nlohmann-json: the escaping of JSON and the digits of a double, done by a library that keeps
// them.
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

// The answer's JSON is written straight, member by member, as nlohmann's dump writes the same
// tree (the members of an object in the order of their names, nothing between the tokens): a
// tree of the library's for some fifty numbers cost more than all the digits in it. The library
// still escapes a text that needs it and writes the doubles' digits.

// A text as a JSON string.
std::string jsonString(std::string_view text) {
  for (const char c : text) {
    // Anything but printable ASCII without quotes and backslashes: as the library writes it,
    // a byte that is no UTF-8 shown, never failing the answer.
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
      return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

// A JSON object of members given in any order.
class Object {
 public:
  Object& add(std::string_view name, std::string value) {
    members_.emplace_back(name, std::move(value));
    return *this;
  }
  std::string text() {
    std::sort(members_.begin(), members_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out = "{";
    for (const auto& [name, value] : members_) {
      if (out.size() > 1)
        out += ',';
      out += '"';
      out += name;
      out += "\":";
      out += value;
    }
    out += '}';
    return out;
  }

 private:
  std::vector<std::pair<std::string_view, std::string>> members_;
};

std::string array(const std::vector<std::string>& values) {
  std::string out = "[";
  for (const std::string& value : values) {
    if (out.size() > 1)
      out += ',';
    out += value;
  }
  out += ']';
  return out;
}

// An extended number: the digits that give it back bit for bit, and the nearest double for
// whoever needs no more; null where no double holds it.
std::string numberText(Real x) {
  std::string out = "{\"double\":";
  // A narrowing beyond the double range would trap as an overflow: it is not made at all.
  if (realAbs(x) <= static_cast<Real>(DBL_MAX)) {
    const double d = static_cast<double>(x);
    char digits[64];
    out.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, d));
  } else {
    out += "null";
  }
  out += ",\"exact\":\"";
  out += decimalFromReal(x);
  out += "\"}";
  return out;
}

// The same, kept for the values that come again: a fifth of an answer's numbers are given twice
// (the points, in the answer and in the solver's steps), and the tolerance, the scale and the
// world's limits are mostly the same from one scene of a batch to the next. The text depends on
// the bits alone; 64 places, each the last value of its bits' hash.
std::string number(Real x) {
  struct Kept {
    RealBits bits{};
    std::string text;
  };
  static Kept kept[64];
  const RealBits bits = realBits(x);
  const std::uint64_t hash =
      (bits.significand ^ (bits.significand >> 29) ^ bits.signExponent) * 0x9E3779B97F4A7C15ULL;
  Kept& place = kept[hash >> 58];
  if (place.text.empty() || !(place.bits == bits)) {
    place.bits = bits;
    place.text = numberText(x);
  }
  return place.text;
}

std::string point(Vec2 p) {
  return Object().add("x", number(p.x)).add("y", number(p.y)).text();
}

std::string hit(Real t, Vec2 p) {
  return Object().add("t", number(t)).add("x", number(p.x)).add("y", number(p.y)).text();
}

std::string boolean(bool b) {
  return b ? "true" : "false";
}

std::vector<std::string> lines(const ReportLines& report) {
  std::vector<std::string> texts;
  for (int i = 0; i < 6; ++i)
    texts.push_back(report[i].str());
  return texts;
}

// The run's own steps of the intersection and what they decided, as --explain tells them.
std::string solver(const Explanation& e) {
  const IntersectionSteps& s = e.steps;
  const QuadraticSteps& q = s.quadratic;
  Object j;
  j.add("direction", point(s.dir))
      .add("directionLength", number(e.dirLength))
      .add("w", point(s.w))
      .add("ww", number(s.ww))
      .add("wd", number(s.wd))
      .add("a", number(s.a))
      .add("b", number(s.b))
      .add("rr", number(s.rr))
      .add("c", number(s.c))
      .add("tolerance", number(quadraticTolerance))
      .add("linear", boolean(q.linear))
      .add("outcome", jsonString(e.outcome))
      .add("distance", number(e.distance))
      .add("rrLessDistanceSquared", number(e.rSquaredLessDistanceSquared));
  if (!q.linear) {
    j.add("bb", number(q.bb));
    j.add("fourAC", number(q.a4c));
    j.add("discriminant", number(q.d));
  }
  if (q.rooted)
    j.add("discriminantRoot", number(q.root));
  std::vector<std::string> points;
  if (s.count > 0)
    points.push_back(hit(s.t1, s.p1));
  if (s.count > 1)
    points.push_back(hit(s.t2, s.p2));
  j.add("points", array(points));
  if (s.count == 2)
    j.add("chord", number(e.chord));
  return j.text();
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
  for (const std::string& line : lines(reportLines()))
    text += line + "\n";
  return text;
}

std::string answerJson(const Scene& scene, const RunOptions& options) {
  return answerJson(scene, options, reportLines());
}

std::string answerJson(const Scene& scene, const RunOptions& options, const ReportLines& lines) {
  const WorldRect& world = plotState.world;
  std::vector<std::string> points;
  if (hitCount > 0)
    points.push_back(hit(param1, hit1));
  if (hitCount > 1)
    points.push_back(hit(param2, hit2));
  std::vector<std::string> report;
  for (const std::string& text : ::lines(lines))
    report.push_back(jsonString(text));
  Object answer;
  answer
      .add("scene", Object()
                        .add("line", Object()
                                         .add("point", point(scene.line.base))
                                         .add("direction", point(scene.line.dir))
                                         .add("unitDirection", point(line.dir))
                                         .text())
                        .add("circle", Object()
                                           .add("centre", point(scene.circle.centre))
                                           .add("radius", number(scene.circle.radius))
                                           .text())
                        .add("cmPerUnit", number(scene.cmPerUnit))
                        .add("world", Object()
                                          .add("xmin", number(world.xmin))
                                          .add("ymin", number(world.ymin))
                                          .add("xmax", number(world.xmax))
                                          .add("ymax", number(world.ymax))
                                          .text())
                        .text())
      .add("answer",
           Object().add("hits", std::to_string(hitCount)).add("points", array(points)).text())
      .add("report", array(report))
      .add("solver", solver(explain(intersectionSteps)))
      .add("version", jsonString(programVersion));
  // An exploration's scene comes with the command line that draws it again.
  if (options.explore)
    answer.add("commandLine", jsonString(sceneCommandLine(scene)));
  return answer.text() + "\n";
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
