// Many scenes in one run: each line's scene computed as a run of its options computes it, its
// answer as that run's --json writes it, one line each.
#include "scenario/batch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

// nlohmann-json: the escaping of a message that holds the user's values.
#include <nlohmann/json.hpp>

#include "platform/runtime/runtime.h"
#include "platform/screen/graphics.h"
#include "plot/devices.h"
#include "plot/plot.h"
#include "scenario/options.h"

namespace {

// A longer line is refused without being kept: the batch's memory stays the same however long
// the input and its lines are.
constexpr std::size_t longestLine = 4096;

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> args;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
      ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
      ++end;
    if (end > at)
      args.push_back(line.substr(at, end - at));
    at = end;
  }
  return args;
}

std::string refusedAnswer(const std::string& why) {
  const nlohmann::json answer = {{"error", {{"refused", why}}}};
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string tooLong() {
  return "the line is longer than " + std::to_string(longestLine) + " characters";
}

void computeScene(void* scene) {
  runScene(*static_cast<const Scene*>(scene), false);
}

}  // namespace

std::string batchProblem(const GivenOptions& given) {
  for (const auto& [name, value] : given) {
    if (name != "--batch")
      return "--batch and " + name +
             ": --batch takes no other option; each line of standard input holds one scene's "
             "options";
  }
  return "";
}

void appendBatchAnswer(std::string& out, std::string_view line, bool& refused) {
  refused = false;
  Scene scene = builtInScene();
  if (line.size() > longestLine) {
    refused = true;
    out += refusedAnswer(tooLong());
    return;
  }
  if (std::string wrong = parseScene(words(line), scene); !wrong.empty()) {
    refused = true;
    out += refusedAnswer(wrong);
    return;
  }
  // The run sets up every part of the plot's and the scenario's state that its scene reads, as an
  // exploration's frames do: a scene after another starts where a run starts.
  ContainedStop stop;
  if (!runContained(computeScene, &scene, stop)) {
    out += errorJson(stop.code, stop.report);
    return;
  }
  static const RunOptions aRun;  // a plain run's answer: no exploration's members
  // The report as the run has just written it: nothing has changed the state since.
  appendAnswerJson(out, scene, aRun, builtReport());
}

std::string batchAnswer(std::string_view line, bool& refused) {
  std::string out;
  appendBatchAnswer(out, line, refused);
  return out;
}

int runBatch() {
  gfxDrawNothing();
  screenPointsUnseen();
  int status = 0;
  std::string out;
  std::string pending;    // the start of a line that the last read ended inside
  bool overlong = false;  // that start is longer than longestLine already: the rest is skipped
  char buffer[1 << 16];
  auto answer = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    bool refused = false;
    if (overlong)
      out += refusedAnswer(tooLong());
    else
      appendBatchAnswer(out, line, refused);
    if (refused || overlong)
      status = 2;
    pending.clear();
    overlong = false;
  };
  auto written = [&out]() {
    const int failed = writeAll(STDOUT_FILENO, out.data(), out.size());
    out.clear();
    if (failed != 0)
      warnUser(std::string("--batch: standard output could not be written: ") +
               std::strerror(failed));
    return failed == 0;
  };
  for (;;) {
    // What has been answered goes out before a read that may wait for more lines: a program that
    // feeds the batch a line at a time gets each answer before it writes the next.
    if (!written())
      return 1;
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;  // the end of the input, or a read that failed: the lines so far are the batch
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    for (std::size_t newline; (newline = chunk.find('\n')) != std::string_view::npos;) {
      const std::string_view line = chunk.substr(0, newline);
      chunk.remove_prefix(newline + 1);
      if (pending.empty() && !overlong) {
        answer(line);
      } else {
        if (!overlong)
          pending.append(line);
        answer(pending);
      }
      if (out.size() >= sizeof buffer && !written())
        return 1;
    }
    if (!overlong)
      pending.append(chunk);
    if (pending.size() > longestLine) {
      overlong = true;
      pending.clear();
    }
  }
  // A last line without its newline is a line as well.
  if (!pending.empty() || overlong)
    answer(pending);
  return written() ? status : 1;
}
