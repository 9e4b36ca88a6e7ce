// The command line as a user might type it, and the whole run of the scene it gives: the options
// read, the scene checked, then set up, intersected, drawn, reported and ended into the offscreen
// framebuffer, with the plotter copy where the options ask for it. The input is the arguments,
// separated by zero bytes.
//
// What must hold:
//   - a refused command line is one line that says what is wrong (no line break in it);
//   - a run ends, within libFuzzer's -timeout, either normally or with the run-time error of the
//     arithmetic (200, 205, 207), and never by a signal, a sanitizer's report or another status;
//   - a run that ends normally gives six report lines and JSON that parses, with every number's
//     digits reading back as a finite extended value.
//
// A run-time error ends the process that meets it, so each run is made in a forked child with the
// floating-point traps armed, as in the program; the parent only reads and checks the options.
// The child's output goes nowhere: standard input and output are /dev/null, the plot channel is a
// file in memory, and no screenshot is taken whatever the options say.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// nlohmann-json: reads back what --json would print.
#include <nlohmann/json.hpp>

#include "platform/numbers/decimal.h"
#include "platform/platform.h"
#include "platform/runtime/settings.h"
#include "plot/plot.h"
#include "plot/plotter/plotter.h"
#include "scenario/options.h"
#include "scenario/scenario.h"

namespace {

// The plot file of every run: a file in memory, named through the descriptor that the children
// inherit, so that nothing is left on a disk however the fuzzer ends.
const std::string& plotFile() {
  static const std::string path = [] {
    const int fd = ::memfd_create("schnitt-fuzz-plot", 0);
    if (fd < 0)
      std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void checkAnswer(const Scene& scene, const RunOptions& options) {
  const std::string report = reportText();
  int lines = 0;
  for (char c : report)
    lines += c == '\n';
  if (lines != 6)
    std::abort();
  const nlohmann::json answer = nlohmann::json::parse(answerJson(scene, options));
  // Every number object's digits read back as a finite value.
  std::vector<const nlohmann::json*> todo = {&answer};
  while (!todo.empty()) {
    const nlohmann::json* v = todo.back();
    todo.pop_back();
    if (v->is_object() && v->contains("exact")) {
      Real back = 0;
      if (realFromDecimal(v->at("exact").get<std::string>(), back) != DecimalRead::value)
        std::abort();
      continue;
    }
    if (v->is_structured()) {
      for (const nlohmann::json& item : *v)
        todo.push_back(&item);
    }
  }
}

[[noreturn]] void runInChild(const RunOptions& options) {
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0)
    std::abort();
  // A run that does not end is the parent's timeout; this ends the child all the same.
  ::alarm(10);
  overrideSetting("SCHNITT_DISPLAY", "--display", "offscreen");
  overrideSetting("SCHNITT_SCREENSHOT", "--screenshot", "");
  overrideSetting("SCHNITT_LPT1", "--plot", plotFile());
  const Scene& scene = options.scene;
  platformStart();
  plotLibraryInit();
  openPlotChannel(channelLpt1);
  runScene(scene, plotterCopyOn());
  finishPlot();
  closePlotChannel();
  checkAnswer(scene, options);
  ::_exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024)
    return -1;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  if (args.size() > 32)
    return -1;

  RunOptions options;
  const std::string wrong = parseCommandLine(args, options);
  if (!wrong.empty()) {
    if (wrong.find('\n') != std::string::npos)
      std::abort();
    return 0;
  }
  if (options.help || options.version)
    return 0;

  plotFile();  // made once, by the parent
  const pid_t child = ::fork();
  if (child < 0)
    std::abort();
  if (child == 0)
    runInChild(options);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 0 || code == 200 || code == 205 || code == 207)
      return 0;
    std::fprintf(stderr, "the run ended with status %d\n", code);
  } else {
    std::fprintf(stderr, "the run ended by signal %d\n", WTERMSIG(status));
  }
  std::abort();
}
