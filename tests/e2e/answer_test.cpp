// The answer as text: --report prints the lines that are drawn, --json the scene and the answer as
// a real JSON parser reads them back, each number bit for bit; a run-time error prints its line
// alone; answers that cannot be written say so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/numbers/decimal.h"
#include "platform/runtime/settings.h"  // programVersion
#include "plot/plot.h"
#include "scenario/explain.h"
#include "scenario/explore.h"
#include "scenario/geometry.h"
#include "scenario/scenario.h"
#include "tests/support/child.h"
#include "tests/support/json_schema.h"
#include "tests/support/plot_stream.h"
#include "tests/support/report.h"
#include "tests/support/runtime_error.h"
#include "tests/support/scene.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::labelTexts;

// Python's json module reads the answer and prints every leaf as "path value" on a line of its
// own; a number object {"exact", "double"} as "path exact double" (null for no double).
const char* const flatten = R"(
import json, sys
def walk(path, v):
    if isinstance(v, dict) and set(v) == {"exact", "double"}:
        print(path, v["exact"], "null" if v["double"] is None else repr(v["double"]))
    elif isinstance(v, dict):
        for k in v: walk(path + "." + k, v[k])
    elif isinstance(v, list):
        print(path + ".length", len(v))
        for i, x in enumerate(v): walk(path + "." + str(i), x)
    else:
        print(path, json.dumps(v))
walk("", json.load(open(sys.argv[1])))
)";

// Each test gets a fresh fixture and so a folder of its own: plots, screenshots and JSON files of
// one test are never seen by another, though cases within a test write over the same names.
class AnswerRun : public testing::Test {
 protected:
  // Runs the program without a desktop and with its plot channel sent to a file in the test's
  // folder. A test that needs standard input or a redirected output builds its own Launch instead,
  // since only arguments can be passed here.
  testsupport::Outcome run(std::vector<std::string> args) {
    return testsupport::run({testsupport::programPath(), std::move(args),
                             testsupport::cleanEnvironment(
                                 {"SCHNITT_DISPLAY=offscreen", "SCHNITT_LPT1=" + file("lpt1")})});
  }
  std::string file(const std::string& name) const { return dir_.file(name); }
  testsupport::TempDir dir_;
};

// The scene must be what the program reads from the arguments: the tests run the program with the
// one and compute what they expect from the other, so both change together. The name is also the
// key under which the --explain test looks up its wording.
struct Case {
  const char* name;
  std::vector<std::string> args;
  Scene scene;
};

using testsupport::sceneWith;

// The circle of the scenes given by --line alone is centred on (6, 0) with radius 10. The vertical
// lines at x = -4 and x = 16 therefore touch it, and the horizontal one at y = 12 passes above it.
// In the last case the L suffixes matter: a plain 0.1 would be rounded to double first and no
// longer match the extended value bit for bit.
const std::vector<Case> cases = {
    {"the built-in scene", {}, builtInScene()},
    {"two points", {"--line", "0,0,1,0"}, sceneWith({{0, 0}, {1, 0}})},
    {"none", {"--line", "0,12,1,0"}, sceneWith({{0, 12}, {1, 0}})},
    {"a tangent on the left", {"--line", "-4,0,0,1"}, sceneWith({{-4, 0}, {0, 1}})},
    {"a tangent on the right", {"--line", "16,5,0,-1"}, sceneWith({{16, 5}, {0, -1}})},
    {"a scene of the user's with digits beyond the double",
     {"--line", "0.1,-0.30000000000000000001,3,1.7", "--circle", "1e-3,2,7.25", "--scale", "0.7",
      "--corner", "-15,-12.5"},
     sceneWith({{0.1L, -0.30000000000000000001L}, {3, 1.7L}}, {{1e-3L, 2}, 7.25L}, 0.7L, -15,
               -12.5L)},
};

// Two runs of each case differ only in --report and in the names of their output files, so any
// difference between the files comes from the option.
TEST_F(AnswerRun, ReportPrintsTheLinesDrawnAndChangesNothingElse) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--plot=" + file("without.plt"), "--screenshot", file("without.png")});
    const testsupport::Outcome without = run(args);
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(without.out, "");

    // Starts again from the case's own arguments, so that the file options of the first run are
    // not given a second time.
    args = c.args;
    args.insert(args.end(),
                {"--report", "--plot=" + file("with.plt"), "--screenshot", file("with.png")});
    const testsupport::Outcome with = run(args);
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.err, "");
    std::string drawn;
    // The expected text is taken from the labels in the plot stream, not from fixed strings, so a
    // change of wording needs no change here as long as the print and the drawing agree.
    for (const std::string& line : labelTexts(testsupport::readFile(file("with.plt"))))
      drawn += line + "\n";
    EXPECT_EQ(with.out, drawn);
    // The comparison above would also hold if both texts were empty; the count of six rules that
    // out.
    EXPECT_EQ(std::count(with.out.begin(), with.out.end(), '\n'), 6);
    EXPECT_EQ(testsupport::readFile(file("with.plt")), testsupport::readFile(file("without.plt")));
    EXPECT_EQ(testsupport::readFile(file("with.png")), testsupport::readFile(file("without.png")));
  }
}

// Reads the program's JSON through Python, repeats the calculation in this process with the
// program's own functions, and compares the two by path. The report lines are checked against the
// plot stream of the same run.
TEST_F(AnswerRun, JsonReadsBackToTheSameNumbersBitForBit) {
  const std::string python = testsupport::findExecutable("python3");
  ASSERT_FALSE(python.empty()) << "python3 reads the JSON; tools/setup.sh test installs it";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", "--plot=" + file("scene.plt")});
    const testsupport::Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    ASSERT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1) << "one line";
    EXPECT_EQ(testsupport::jsonSchemaProblem(outcome.out), "");
    { std::ofstream(file("answer.json")) << outcome.out; }
    // The block above closes the file before Python opens it, so the whole answer is on disk. Text
    // that is not valid JSON makes Python end with an error, which the status check catches.
    const testsupport::Outcome parsed = testsupport::run(
        {python, {"-c", flatten, file("answer.json")}, testsupport::cleanEnvironment()});
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    // Keys start with a dot, because the walk begins with an empty path: ".scene.circle.radius"
    // holds the exact text first and the double's text second.
    std::map<std::string, std::pair<std::string, std::string>> leaves;
    std::istringstream in(parsed.out);
    // The first blank after the path splits the value, and the rest of the line keeps its leading
    // blank until substr(1) drops it. A number gives its two texts; a JSON string with blanks is
    // cut after its first word and has to be joined again before it is compared.
    for (std::string path, first, second; in >> path >> first;) {
      std::getline(in, second);
      leaves[path] = {first, second.empty() ? "" : second.substr(1)};
    }

    // What the run computes, computed here the same way.
    Line2 line = c.scene.line;
    // The line is a copy, so the scene keeps the direction as given while the copy's becomes a
    // unit vector. The two are compared separately, as direction and unitDirection.
    vecScaleTo(line.dir, 1, line.dir);
    std::int16_t count = 0;
    Real t1 = 0, t2 = 0;
    Vec2 p1, p2;
    IntersectionSteps steps;
    intersectLineCircle(line, c.scene.circle, count, t1, t2, p1, p2, &steps);
    const Explanation explained = explain(steps);
    // The plot state is global and outlives a case, so it is reset before each one. The corner
    // goes in before setWorldWindow, which is handed only the scale; the complete rectangle is
    // read back afterwards.
    plotState = PlotState{};
    plotState.world.xmin = c.scene.world.xmin;
    plotState.world.ymin = c.scene.world.ymin;
    setWorldWindow(c.scene.cmPerUnit);
    const WorldRect world = plotState.world;

    std::vector<std::pair<std::string, Real>> numbers = {
        {".scene.line.point.x", c.scene.line.base.x},
        {".scene.line.point.y", c.scene.line.base.y},
        {".scene.line.direction.x", c.scene.line.dir.x},
        {".scene.line.direction.y", c.scene.line.dir.y},
        {".scene.line.unitDirection.x", line.dir.x},
        {".scene.line.unitDirection.y", line.dir.y},
        {".scene.circle.centre.x", c.scene.circle.centre.x},
        {".scene.circle.centre.y", c.scene.circle.centre.y},
        {".scene.circle.radius", c.scene.circle.radius},
        {".scene.cmPerUnit", c.scene.cmPerUnit},
        {".scene.world.xmin", world.xmin},
        {".scene.world.ymin", world.ymin},
        {".scene.world.xmax", world.xmax},
        {".scene.world.ymax", world.ymax},
    };
    const std::pair<Real, Vec2> points[] = {{t1, p1}, {t2, p2}};
    // Only the first count entries hold points, so a miss adds none. The answer and the solver
    // must each list the same points.
    for (int i = 0; i < count; ++i) {
      for (const char* member : {".answer.points.", ".solver.points."}) {
        const std::string at = member + std::to_string(i);
        numbers.push_back({at + ".t", points[i].first});
        numbers.push_back({at + ".x", points[i].second.x});
        numbers.push_back({at + ".y", points[i].second.y});
      }
    }
    // The solver's steps as the intersection computed them.
    const QuadraticSteps& q = steps.quadratic;
    numbers.insert(numbers.end(),
                   {{".solver.direction.x", steps.dir.x},
                    {".solver.direction.y", steps.dir.y},
                    {".solver.w.x", steps.w.x},
                    {".solver.w.y", steps.w.y},
                    {".solver.ww", steps.ww},
                    {".solver.wd", steps.wd},
                    {".solver.a", steps.a},
                    {".solver.b", steps.b},
                    {".solver.rr", steps.rr},
                    {".solver.c", steps.c},
                    {".solver.bb", q.bb},
                    {".solver.fourAC", q.a4c},
                    {".solver.discriminant", q.d},
                    {".solver.tolerance", quadraticTolerance},
                    {".solver.directionLength", explained.dirLength},
                    {".solver.distance", explained.distance},
                    {".solver.rrLessDistanceSquared", explained.rSquaredLessDistanceSquared}});
    // A root and a chord are expected only with two points; for a tangent or a miss the chord must
    // be absent, as checked below.
    if (count == 2)
      numbers.insert(numbers.end(),
                     {{".solver.discriminantRoot", q.root}, {".solver.chord", explained.chord}});
    // Joins the two halves that the reader split at the first blank; the quotes are those
    // json.dumps puts round a string. A missing outcome gives an empty entry and so a failed
    // comparison. The references stay good while later lookups add entries, since a std::map does
    // not move its elements.
    const auto& [said, rest] = leaves[".solver.outcome"];
    EXPECT_EQ(said + (rest.empty() ? "" : " " + rest),
              std::string("\"") + explained.outcome + "\"");
    EXPECT_EQ(leaves.count(".solver.chord"), count == 2 ? 1u : 0u);
    EXPECT_EQ(leaves[".answer.hits"].first, std::to_string(count));
    EXPECT_EQ(leaves[".answer.points.length"].first, std::to_string(count));
    for (const auto& [path, value] : numbers) {
      SCOPED_TRACE(path);
      // Checked before the lookups with [], which would quietly create an empty entry for a
      // missing path.
      ASSERT_EQ(leaves.count(path), 1u);
      Real back = 0;
      ASSERT_EQ(realFromDecimal(leaves[path].first, back), DecimalRead::value);
      // The extended format fills 10 bytes; the rest of the variable's storage is padding with no
      // fixed content, so comparing sizeof(Real) bytes could fail for equal numbers. Unlike ==,
      // this also tells -0 from 0.
      EXPECT_EQ(std::memcmp(&back, &value, 10), 0)
          << leaves[path].first << " does not give back the extended value";
      // Python's repr gives the shortest text that reads back to the same double, so strtod loses
      // nothing, and the member must be the extended value rounded to double.
      EXPECT_EQ(std::strtod(leaves[path].second.c_str(), nullptr), static_cast<double>(value));
    }
    const std::vector<std::string> drawn = labelTexts(testsupport::readFile(file("scene.plt")));
    ASSERT_EQ(leaves[".report.length"].first, "6");
    for (int i = 0; i < 6; ++i) {
      const std::string& shown = leaves[".report." + std::to_string(i)].first;
      std::string rest = leaves[".report." + std::to_string(i)].second;
      // The quotes are simply put round the drawn line, which works only while the lines hold no
      // character that JSON escapes.
      EXPECT_EQ(shown + (rest.empty() ? "" : " " + rest), '"' + drawn[i] + '"');
    }
  }
}

// --explain: the decision in English lines after the report, each number the run's own. The text
// is held against the same intersection made here with its steps recorded, and against what each
// case must say in words.
TEST_F(AnswerRun, ExplainTellsTheDecisionWithTheRunsOwnNumbers) {
  // Phrases by case name; a case without an entry is checked only against the recomputed text. In
  // the built-in scene 15.999999999984 less about 15.9999992 leaves about 7.99984e-07, which is
  // under the tolerance of 1e-06, so a slightly positive discriminant still counts as a tangent.
  const std::map<std::string, std::vector<std::string>> said = {
      {"the built-in scene",
       {"d = b^2 - 4 a c = 15.999999999984 - 15.999999200000000393 = 7.999839996067348302e-07 "
        "(about 7.99984e-07)\n",
        "Its size is below the tolerance 1e-06, so it counts as 0: one point, a tangent",
        "delta, the centre's distance from the line, |w x direction| / |direction| = 9.99999999\n",
        "The point: t = 1.999999999999, (-3.99999999, "}},
      {"two points", {"It is at least the tolerance 1e-06: two points", "The chord between them"}},
      {"none", {"It is at or below -1e-06, the tolerance: no point.\n"}},
      {"a tangent on the left", {"one point, a tangent", "r^2 - delta^2 = "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--report", "--explain"});
    const testsupport::Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");

    Line2 line = c.scene.line;
    vecScaleTo(line.dir, 1, line.dir);
    std::int16_t count = 0;
    Real t1 = 0, t2 = 0;
    Vec2 p1, p2;
    IntersectionSteps steps;
    intersectLineCircle(line, c.scene.circle, count, t1, t2, p1, p2, &steps);
    // The six report lines come first.
    std::size_t report = 0;
    for (int i = 0; i < 6 && report != std::string::npos; ++i)
      report = outcome.out.find('\n', report) + 1;
    ASSERT_NE(report, 0u) << outcome.out;
    const std::string explained = outcome.out.substr(report);
    // The whole text is compared, so a change of wording in explanationText passes here; the
    // phrases in the table above are what pins the wording.
    EXPECT_EQ(explained, explanationText(explain(steps)));
    // The value is the number that directly follows the phrase: after "c = w . w - r^2 = " comes w
    // . w, the first term of the subtraction, hence steps.ww and not steps.c.
    for (const auto& [quantity, value] :
         std::vector<std::pair<const char*, Real>>{{"b = 2 (w . direction) = ", steps.b},
                                                   {" = ", steps.quadratic.d},
                                                   {"c = w . w - r^2 = ", steps.ww}}) {
      EXPECT_NE(explained.find(quantity + decimalFromReal(value)), std::string::npos)
          << quantity << explained;
    }
    EXPECT_EQ(explained.find("The chord") != std::string::npos, count == 2) << explained;
    if (auto it = said.find(c.name); it != said.end()) {
      for (const std::string& words : it->second)
        EXPECT_NE(explained.find(words), std::string::npos) << words << "\n" << explained;
    }
  }
}

// An exploration with --json: standard output is the one JSON object, the command line that draws
// the last scene again one of its members rather than a line before it.
TEST_F(AnswerRun, AnExplorationsJsonIsOneObjectWithItsCommandLine) {
  const std::string python = testsupport::findExecutable("python3");
  ASSERT_FALSE(python.empty()) << "python3 reads the JSON; tools/setup.sh test installs it";
  // Built by hand because the keys have to arrive on standard input, which the fixture's run()
  // does not offer.
  testsupport::Launch launch{
      testsupport::programPath(),
      {"--explore", "--json"},
      testsupport::cleanEnvironment({"SCHNITT_DISPLAY=offscreen", "SCHNITT_LPT1=" + file("lpt1")})};
  launch.input = "++q";  // the radius two pixels' worth larger: two points
  const testsupport::Outcome outcome = testsupport::run(launch);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // A command line printed ahead of the object would make a second line and fail here.
  ASSERT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1) << outcome.out;
  EXPECT_EQ(testsupport::jsonSchemaProblem(outcome.out), "");
  { std::ofstream(file("answer.json")) << outcome.out; }
  // Prints the command line first and the number of hits second, so the output can be cut at its
  // first newline.
  const testsupport::Outcome parsed =
      testsupport::run({python,
                        {"-c",
                         "import json, sys; a = json.load(open(sys.argv[1])); "
                         "print(a['commandLine']); print(a['answer']['hits'])",
                         file("answer.json")},
                        testsupport::cleanEnvironment()});
  ASSERT_EQ(parsed.status, 0) << parsed.err << outcome.out;
  const std::string commandLine = parsed.out.substr(0, parsed.out.find('\n'));
  // Matches at the start only and stops after "10.", because the digits that follow depend on how
  // much of the world a pixel covers.
  EXPECT_EQ(commandLine.rfind("schnitt --line -3.99999999,-2,0,1 --circle 6,0,10.", 0), 0u)
      << commandLine;
  // The built-in scene has one point, so two show that the answer belongs to the enlarged circle
  // and not to the scene the exploration began with.
  EXPECT_EQ(parsed.out.substr(parsed.out.find('\n') + 1), "2\n");
}

TEST_F(AnswerRun, JsonOfANumberBeyondTheDoubleRangeHasNoDouble) {
  // 1e2000 is beyond the double's limit of about 1.8e308 but within the extended format's of about
  // 1.2e4932, and so is its square, 1e4000. The run therefore succeeds and only the double is
  // null. The text searched for relies on "double" coming before "exact" and on there being no
  // blanks.
  const testsupport::Outcome outcome = run({"--json", "--circle", "6,0,1e2000"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find(R"("radius":{"double":null,"exact":"1e+2000"})"), std::string::npos)
      << outcome.out;
  EXPECT_EQ(testsupport::jsonSchemaProblem(outcome.out), "");
}

// A run-time error ends --report with its line alone; --json stays one JSON object, the line in it.
TEST_F(AnswerRun, ARuntimeErrorIsItsLineOrOneJsonObject) {
  // 1e4000 itself can still be held in extended precision, but its square would be 1e8000, beyond
  // the largest extended value, so the run ends with error 205.
  const testsupport::Outcome report = run({"--report", "--circle", "6,0,1e4000"});
  EXPECT_EQ(report.status, 205);
  EXPECT_TRUE(testsupport::isRuntimeErrorReport(report.out, 205)) << report.out;
  EXPECT_EQ(report.err, "");

  const testsupport::Outcome json = run({"--json", "--circle", "6,0,1e4000"});
  EXPECT_EQ(json.status, 205);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(testsupport::jsonSchemaProblem(json.out), "");
  std::smatch m;
  // The pattern must match the entire output, closing newline included, so nothing may stand
  // before or after the object. Group 1 is the location member, group 2 the report's text and
  // group 3 the location inside that text.
  ASSERT_TRUE(std::regex_match(
      json.out, m,
      std::regex(
          R"re(\{"error":\{"code":205,"location":"([0-9A-F:]+)","meaning":"floating-point )re"
          R"re(overflow","report":"(Runtime error 205 at ([0-9A-F:]+)\.)"\},"version":"[0-9.]+"\}\n)re")))
      << json.out;
  // The JSON member holds the report without its line end, which the checker expects, so it is put
  // back here.
  EXPECT_TRUE(testsupport::isRuntimeErrorReport(m[2].str() + "\r\n", 205)) << m[2];
  // The location appears twice in the object and must agree. The check after this one cuts it from
  // the plain report: "Runtime error 205 at " is 21 characters long, and the nine that follow are
  // the location.
  EXPECT_EQ(m[1], m[3]);
  // The same location as the plain run's report: the same code failed.
  EXPECT_EQ(report.out.substr(21, 9), m[1].str());

  // The graphics screen that cannot start (a window asked for where there is no desktop): its
  // line "Graphics not initialised", or its object.
  const testsupport::Outcome text = run({"--display", "window"});
  // The option has to win over the SCHNITT_DISPLAY=offscreen that the fixture sets; otherwise the
  // picture would be drawn and the status would be 0.
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "Graphics not initialised\n");
  const testsupport::Outcome object = run({"--json", "--display", "window"});
  EXPECT_EQ(object.status, 1);
  // Compared as a whole: this error has a code, a meaning and a report but no location. The
  // version comes from programVersion, so a new version number does not break the test.
  EXPECT_EQ(object.out,
            R"({"error":{"code":1,"meaning":"the graphics screen could not be started",)"
            R"("report":"Graphics not initialised"},"version":")" +
                std::string(programVersion) + "\"}\n");
  EXPECT_EQ(testsupport::jsonSchemaProblem(object.out), "");
}

TEST_F(AnswerRun, AnAnswerThatCannotBeWrittenIsOneLineAndStatusOne) {
  // On Linux the character device 1, 7 is the one known as /dev/full: opening it for writing works
  // and each write fails with "No space left on device", the reason expected in the message below.
  const std::string full = dir_.device("full", 1, 7);
  if (full.empty())
    GTEST_SKIP() << "no device node can be made here";
  for (const char* option : {"--help", "--version", "--report", "--json"}) {
    SCOPED_TRACE(option);
    // Opened anew for each option and closed once the run has ended; the program gets it as its
    // standard output.
    const int fd = ::open(full.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    testsupport::Launch launch{testsupport::programPath(),
                               {option},
                               testsupport::cleanEnvironment(
                                   {"SCHNITT_DISPLAY=offscreen", "SCHNITT_LPT1=" + file("lpt1")})};
    launch.stdoutFd = fd;
    const testsupport::Outcome outcome = testsupport::run(launch);
    ::close(fd);
    EXPECT_EQ(outcome.status, 1);
    // The message names the option whose answer was lost, and nothing else may appear on standard
    // error.
    EXPECT_EQ(outcome.err, std::string("schnitt: ") + option +
                               ": standard output could not be written: No space left on device\n");
  }
  // A closed standard output is /dev/null, as for the run: nothing to say.
  // The shell starts the program itself: one built for another machine through the emulator the
  // tests run it with.
  const char* emulator = std::getenv("SCHNITT_TEST_EMULATOR");
  // Left unquoted in the shell command, so an emulator given with arguments of its own is split
  // into words.
  const std::string through = emulator != nullptr ? std::string(emulator) + " " : "";
  // The first argument after the script becomes $0, so the program's path needs no quoting within
  // the script text. The first exec closes standard output; the second replaces the shell, so the
  // status is the program's own.
  const testsupport::Outcome outcome = testsupport::run(
      {"/bin/sh",
       {"-c", "exec >&-; exec " + through + "\"$0\" --help", testsupport::programPath()},
       testsupport::cleanEnvironment()});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
