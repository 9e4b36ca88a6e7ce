// The answer as text for scripts and terminals: the report lines, or the scene and its answer as
// JSON, on standard output after the run.
#include <unistd.h>

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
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
// tree of the library's for some fifty numbers cost more than all the digits in it. Each object
// is written into the one text of the answer as it comes, its members in the order of their
// names as given here. The library still escapes a text that needs it and writes the doubles'
// digits.

// A text as a JSON string, at the end of `out`.
void putString(std::string& out, std::string_view text) {
  for (const char c : text) {
    // Anything but printable ASCII without quotes and backslashes: as the library writes it,
    // a byte that is no UTF-8 shown, never failing the answer.
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
      out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

// A JSON object written member by member into the answer's text, the members given in the
// order of their names (as the library's tree keeps them; checked as they come).
class Object {
 public:
  explicit Object(std::string& out) : out_(out) { out_ += '{'; }
  ~Object() { out_ += '}'; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // The member's name and colon; its value is written next.
  std::string& member(std::string_view name) {
    assert(last_.empty() || last_ < name);
    assert(name.size() <= 32);
    char text[36];  // the comma, the quoted name and the colon in one append
    std::size_t length = 0;
    if (!last_.empty())
      text[length++] = ',';
    text[length++] = '"';
    std::memcpy(text + length, name.data(), name.size());
    length += name.size();
    text[length++] = '"';
    text[length++] = ':';
    out_.append(text, length);
    last_ = name;
    return out_;
  }

 private:
  std::string& out_;
  std::string_view last_;
};

// An extended number: the digits that give it back bit for bit, and the nearest double for
// whoever needs no more; null where no double holds it. At most 80 characters.
constexpr int numberRoom = 96;
int numberText(Real x, char* text) {
  char* at = text;
  auto put = [&at](std::string_view part) {
    std::memcpy(at, part.data(), part.size());
    at += part.size();
  };
  put("{\"double\":");
  // A narrowing beyond the double range would trap as an overflow: it is not made at all.
  if (realAbs(x) <= static_cast<Real>(DBL_MAX))
    at = nlohmann::detail::to_chars(at, at + 64, static_cast<double>(x));
  else
    put("null");
  put(",\"exact\":\"");
  at += decimalFromReal(x, at);
  put("\"}");
  return static_cast<int>(at - text);
}

// The same, kept for the values that come again: a fifth of an answer's numbers are given twice
// (the points, in the answer and in the solver's steps), and the tolerance, the scale and the
// world's limits are mostly the same from one scene of a batch to the next. The text depends on
// the bits alone; 256 places (some 26 KB), each the last value of its bits' hash.
void number(std::string& out, Real x) {
  struct Kept {
    RealBits bits{};
    int length = 0;
    char text[numberRoom];
  };
  static Kept kept[256];
  const RealBits bits = realBits(x);
  const std::uint64_t hash =
      (bits.significand ^ (bits.significand >> 29) ^ bits.signExponent) * 0x9E3779B97F4A7C15ULL;
  Kept& place = kept[hash >> 56];
  if (place.length == 0 || !(place.bits == bits)) {
    place.bits = bits;
    place.length = numberText(x, place.text);
  }
  out.append(place.text, static_cast<std::size_t>(place.length));
}

void point(std::string& out, Vec2 p) {
  Object j(out);
  number(j.member("x"), p.x);
  number(j.member("y"), p.y);
}

void hit(std::string& out, Real t, Vec2 p) {
  Object j(out);
  number(j.member("t"), t);
  number(j.member("x"), p.x);
  number(j.member("y"), p.y);
}

// The points of the intersection, as many as it has.
void points(std::string& out, int count, Real t1, Vec2 p1, Real t2, Vec2 p2) {
  out += '[';
  if (count > 0)
    hit(out, t1, p1);
  if (count > 1) {
    out += ',';
    hit(out, t2, p2);
  }
  out += ']';
}

const char* boolean(bool b) {
  return b ? "true" : "false";
}

std::vector<std::string> lines(const ReportLines& report) {
  std::vector<std::string> texts;
  for (int i = 0; i < 6; ++i)
    texts.push_back(report[i].str());
  return texts;
}

// The run's own steps of the intersection and what they decided, as --explain tells them.
void solver(std::string& out, const Explanation& e) {
  const IntersectionSteps& s = e.steps;
  const QuadraticSteps& q = s.quadratic;
  Object j(out);
  number(j.member("a"), s.a);
  number(j.member("b"), s.b);
  if (!q.linear)
    number(j.member("bb"), q.bb);
  number(j.member("c"), s.c);
  if (s.count == 2)
    number(j.member("chord"), e.chord);
  point(j.member("direction"), s.dir);
  number(j.member("directionLength"), e.dirLength);
  if (!q.linear)
    number(j.member("discriminant"), q.d);
  if (q.rooted)
    number(j.member("discriminantRoot"), q.root);
  number(j.member("distance"), e.distance);
  if (!q.linear)
    number(j.member("fourAC"), q.a4c);
  j.member("linear") += boolean(q.linear);
  putString(j.member("outcome"), e.outcome);
  points(j.member("points"), s.count, s.t1, s.p1, s.t2, s.p2);
  number(j.member("rr"), s.rr);
  number(j.member("rrLessDistanceSquared"), e.rSquaredLessDistanceSquared);
  number(j.member("tolerance"), quadraticTolerance);
  point(j.member("w"), s.w);
  number(j.member("wd"), s.wd);
  number(j.member("ww"), s.ww);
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
  std::string_view report = line;
  while (!report.empty() && (report.back() == '\n' || report.back() == '\r'))
    report.remove_suffix(1);
  std::string out;
  {
    Object top(out);
    {
      Object error(top.member("error"));
      error.member("code") += std::to_string(status);
      // "Runtime error 205 at 0001:2A4F." gives its location on its own too, for addr2line.
      if (const std::size_t at = report.find(" at "); report.starts_with("Runtime error ") &&
                                                      at != std::string_view::npos &&
                                                      report.ends_with("."))
        putString(error.member("location"), report.substr(at + 4, report.size() - at - 5));
      putString(error.member("meaning"), meaning(status));
      putString(error.member("report"), report);
    }
    putString(top.member("version"), programVersion);
  }
  out += '\n';
  return out;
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
  std::string out;
  out.reserve(6144);
  appendAnswerJson(out, scene, options, lines);
  return out;
}

void appendAnswerJson(std::string& out, const Scene& scene, const RunOptions& options,
                      const ReportLines& lines) {
  const WorldRect& world = plotState.world;
  {
    Object answer(out);
    {
      Object hits(answer.member("answer"));
      hits.member("hits") += std::to_string(hitCount);
      points(hits.member("points"), hitCount, param1, hit1, param2, hit2);
    }
    // An exploration's scene comes with the command line that draws it again.
    if (options.explore)
      putString(answer.member("commandLine"), sceneCommandLine(scene));
    std::string& report = answer.member("report");
    report += '[';
    for (int i = 0; i < 6; ++i) {
      if (i > 0)
        report += ',';
      putString(report, lines[i].str());
    }
    report += ']';
    {
      Object s(answer.member("scene"));
      {
        Object c(s.member("circle"));
        point(c.member("centre"), scene.circle.centre);
        number(c.member("radius"), scene.circle.radius);
      }
      number(s.member("cmPerUnit"), scene.cmPerUnit);
      {
        Object l(s.member("line"));
        point(l.member("direction"), scene.line.dir);
        point(l.member("point"), scene.line.base);
        point(l.member("unitDirection"), line.dir);
      }
      {
        Object w(s.member("world"));
        number(w.member("xmax"), world.xmax);
        number(w.member("xmin"), world.xmin);
        number(w.member("ymax"), world.ymax);
        number(w.member("ymin"), world.ymin);
      }
    }
    solver(answer.member("solver"), explain(intersectionSteps));
    putString(answer.member("version"), programVersion);
  }
  out += '\n';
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
