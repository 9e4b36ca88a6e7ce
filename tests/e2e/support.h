// The end-to-end tests' older names for the test-support library (tests/support): the same child
// runner, temporary folder, screenshot reader, pseudo terminal, virtual display and X client under
// the e2e namespace. New tests use the library's own names.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/png.h"
#include "tests/support/tempdir.h"
#include "tests/support/terminal.h"
#include "tests/support/xserver.h"

namespace e2e {

using testsupport::cleanEnvironment;
using testsupport::findExecutable;
using testsupport::Outcome;
using testsupport::programPath;
using testsupport::Pty;
using testsupport::readScreenshot;
using testsupport::TempDir;
using testsupport::VirtualDisplay;
using testsupport::XClient;

// A program run: `path` with `args` (without its own name) and exactly the environment `env`;
// standard descriptors of the test's, or -1 (standard input /dev/null, output and error
// collected). No deadline: every wait is bounded by its own time.
struct Launch {
  std::string path;
  std::vector<std::string> args;
  std::vector<std::string> env;
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;

  testsupport::Launch toSupport() const {
    testsupport::Launch launch;
    launch.program = path;
    launch.args = args;
    launch.env = env;
    launch.stdinFd = stdinFd;
    launch.stdoutFd = stdoutFd;
    launch.stderrFd = stderrFd;
    launch.deadlineMs = -1;
    return launch;
  }
};

class Child : public testsupport::Child {
 public:
  explicit Child(const Launch& launch) : testsupport::Child(launch.toSupport()) {}
};

inline Outcome run(const Launch& launch, int timeoutMs = 20000) {
  return testsupport::run(launch.toSupport(), timeoutMs);
}

}  // namespace e2e
