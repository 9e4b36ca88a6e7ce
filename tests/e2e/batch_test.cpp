// --batch: each line of standard input answered as a single run of its options answers it, object
// for object: the JSON of a scene, the complaint about a refused line, the report line of a scene
// whose run ends in a run-time error; the batch goes on after each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/json_schema.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::Launch;
using testsupport::Outcome;

// Lines that a single run refuses, each for a reason of its own.
const std::vector<std::string> refusedLines = {
    "--line 1,2",
    "--circle 0,0,-1",
    "--scale 0",
    "--corner 1e7,0",
    "--line 0,0,0,0",
    "--bogus",
    "--line 1,2,3,4 --line 1,2,3,4",
    "x",
    "--circle 1,2,nan",
};

// Scenes whose run ends in a run-time error, at different places of the run.
const std::vector<std::string> faultLines = {
    "--circle 0,0,1e4000", "--line 1e4000,0,1,0", "--line 0,0,1e4000,1",
    "--circle 1e4932,0,1", "--scale 5e6",
};

// A number written as a user might: a few digits or many, with an exponent now and then.
std::string number(std::mt19937& random, double low, double high) {
  const double v = std::uniform_real_distribution<double>(low, high)(random);
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", static_cast<int>(random() % 21) + 1, v);
  return text;
}

// One scene's options, in any order, some shortened, some with '=' and blanks between.
std::string sceneLine(std::mt19937& random) {
  std::vector<std::string> options;
  if (random() % 4 != 0)
    options.push_back(std::string(random() % 2 ? "--line " : "--li=") + number(random, -20, 20) +
                      "," + number(random, -20, 20) + "," + number(random, -1, 1) + "," +
                      number(random, 0.01, 1));
  if (random() % 3 != 0)
    options.push_back(std::string(random() % 2 ? "--circle " : "--circ ") + number(random, -8, 8) +
                      "," + number(random, -8, 8) + "," + number(random, 0.1, 15));
  if (random() % 4 == 0)
    options.push_back("--scale " + number(random, 0.2, 2));
  if (random() % 4 == 0)
    options.push_back("--corner=" + number(random, -30, 0) + "," + number(random, -30, 0));
  std::shuffle(options.begin(), options.end(), random);
  std::string line;
  for (const std::string& option : options)
    line += (line.empty() ? "" : random() % 2 ? " " : " \t ") + option;
  return line;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  if (at < text.size())
    lines.push_back(text.substr(at));
  return lines;
}

std::vector<std::string> argsOf(const std::string& line) {
  std::vector<std::string> args;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
    const std::size_t end = line.find_first_of(" \t", at);
    args.push_back(line.substr(at, end - at));
    at = end;
  }
  return args;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

class Batch : public testing::Test {
 protected:
  // The program with the file as its standard input.
  Outcome batch(const std::string& input, std::vector<std::string> args = {"--batch"}) {
    const std::string path = dir_.file("input");
    std::ofstream(path, std::ios::binary) << input;
    const int fd = ::open(path.c_str(), O_RDONLY);
    Launch launch{testsupport::programPath(), std::move(args), testsupport::cleanEnvironment()};
    launch.stdinFd = fd;
    launch.deadlineMs = 100000;
    Outcome outcome = testsupport::run(launch, 100000);
    ::close(fd);
    return outcome;
  }
  // The single run of one line's options, as a script would start it.
  Outcome single(const std::string& line) {
    std::vector<std::string> args = {"--display", "offscreen", "--json"};
    for (std::string& arg : argsOf(line))
      args.push_back(arg);
    return testsupport::run({testsupport::programPath(), args,
                             testsupport::cleanEnvironment({"SCHNITT_LPT1=" + dir_.file("lpt1")})});
  }
  // What the batch answers for a line, from its single run.
  std::string expected(const std::string& line) {
    const Outcome run = single(line);
    if (run.status == 0)
      return run.out.substr(0, run.out.size() - 1);  // without its newline
    if (run.status == 2) {
      const std::string prefix = "schnitt: ";
      EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
      const std::string why = run.err.substr(prefix.size(), run.err.find('\n') - prefix.size());
      return "{\"error\":{\"refused\":" + jsonString(why) + "}}";
    }
    // A run-time error: --json's one object that holds the report.
    EXPECT_EQ(run.out.rfind("{\"error\":{\"code\":" + std::to_string(run.status) + ",", 0), 0u)
        << line;
    return run.out.substr(0, run.out.size() - 1);
  }
  testsupport::TempDir dir_;
};

// Under the sanitizers each scene costs some fifty times as much: a fifth of the lines there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr std::size_t lineCount = 4000;
#else
constexpr std::size_t lineCount = 20000;
#endif

TEST_F(Batch, TwentyThousandLinesAnswerAsTheirSingleRunsDo) {
  std::mt19937 random(31);
  std::vector<std::string> lines;
  std::vector<std::size_t> compared;
  for (std::size_t i = 0; i < lineCount; ++i) {
    const bool refused = i % 250 == 125;
    const bool fault = i % 250 == 249;
    if (refused) {
      lines.push_back(refusedLines[(i / 250) % refusedLines.size()]);
    } else if (fault) {
      lines.push_back(faultLines[(i / 250) % faultLines.size()]);
    } else {
      lines.push_back(sceneLine(random));
    }
    if (refused || fault || i % (lineCount / 100) == 0 || i < 2)
      compared.push_back(i);
  }
  std::string input;
  for (const std::string& line : lines)
    input += line + "\n";
  const Outcome run = batch(input);
  EXPECT_EQ(run.status, 2) << "some lines were refused";
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> answers = linesOf(run.out);
  ASSERT_EQ(answers.size(), lines.size());
  ASSERT_GE(compared.size(), 130u);
  std::string checked;
  for (std::size_t i : compared) {
    EXPECT_EQ(answers[i], expected(lines[i])) << "line " << i + 1 << ": " << lines[i];
    checked += answers[i] + "\n";
  }
  EXPECT_EQ(testsupport::jsonSchemaProblem(checked), "");
}

TEST_F(Batch, EveryLineIsOneAnswer) {
  // A blank line is the built-in scene, a carriage return before the newline is no part of the
  // line, a last line needs no newline, a line too long to keep is refused on its own, and so is
  // an option that is no scene's.
  const std::string tooLong = "--line " + std::string(5000, '1') + ",0,1,0";
  const Outcome run = batch("\n--line 0,0,1,0\r\n" + tooLong +
                            "\n--circle 0,0,1e4000\n--json --line 0,0,1,0\n--line -4,0,0,1");
  EXPECT_EQ(run.status, 2);
  const std::vector<std::string> answers = linesOf(run.out);
  ASSERT_EQ(answers.size(), 6u) << run.out;
  EXPECT_EQ(answers[0], expected(""));
  EXPECT_EQ(answers[1], expected("--line 0,0,1,0"));
  EXPECT_EQ(answers[2], "{\"error\":{\"refused\":\"the line is longer than 4096 characters\"}}");
  EXPECT_EQ(answers[3], expected("--circle 0,0,1e4000"));
  EXPECT_EQ(answers[4], "{\"error\":{\"refused\":\"unknown argument '--json'\"}}");
  EXPECT_EQ(answers[5], expected("--line -4,0,0,1"));
  EXPECT_EQ(testsupport::jsonSchemaProblem(run.out), "");
}

TEST_F(Batch, StatusZeroWhenNoLineIsRefusedAndRunTimeErrorsAreAnswers) {
  const Outcome run = batch("--line 0,0,1,0\n--circle 0,0,1e4000\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(linesOf(run.out).size(), 2u);
}

TEST_F(Batch, TakesNoOtherOption) {
  const Outcome run = batch("--line 0,0,1,0\n", {"--batch", "--line", "0,0,1,0"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("--batch takes no other option"), std::string::npos) << run.err;
}

}  // namespace
