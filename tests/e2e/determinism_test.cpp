// The run's screen is the same on every run: the same program twice, from different working
// directories and locales, and the sanitizer build of it, give byte-identical screenshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/tempdir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status, -1 when the run did not end by itself within the time
  std::string screenshot;
  bool screenshotWritten = false;
};

class Determinism : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }

  // One offscreen run of program with standard input from /dev/null, the screen saved as
  // <name>/screen.png and the printer port a file, from its own working directory, bounded in
  // time.
  Outcome runOffscreen(const std::string& program, const std::string& name,
                       const std::vector<std::string>& extraEnv = {}) {
    const fs::path dir = scratch_.file(name);
    fs::create_directories(dir);
    const fs::path screenshot = dir / "screen.png";
    testsupport::Launch launch;
    launch.program = program;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "SCHNITT_", 8) != 0)
        launch.env.emplace_back(*e);
    }
    launch.env.push_back("SCHNITT_DISPLAY=offscreen");
    launch.env.push_back("SCHNITT_SCREENSHOT=" + screenshot.string());
    launch.env.push_back("SCHNITT_LPT1=" + (dir / "lpt1").string());
    launch.env.push_back("SCHNITT_COM1=" + (dir / "com1").string());
    launch.env.insert(launch.env.end(), extraEnv.begin(), extraEnv.end());
    launch.workingDir = dir.string();
    // The sanitizer build takes a few seconds; a minute means it hangs.
    launch.deadlineMs = 60000;

    Outcome run;
    testsupport::Child child(launch);
    child.finish();
    if (child.signal() == 0)
      run.status = child.status();
    run.screenshotWritten = fs::exists(screenshot);
    if (run.screenshotWritten)
      run.screenshot = testsupport::readFile(screenshot);
    return run;
  }

  // Leaves the pictures of a failed comparison in place for a look.
  void keepOnFailure() {
    if (HasFailure())
      std::printf("the runs are kept in %s\n", scratch_.keep().c_str());
  }

  testsupport::TempDir scratch_{"schnitt-determinism"};
};

void expectCleanRun(const Outcome& run, const std::string& what) {
  EXPECT_EQ(run.status, 0) << what << " (-1: killed after a minute)";
  EXPECT_TRUE(run.screenshotWritten) << what << " wrote no screenshot";
  EXPECT_GT(run.screenshot.size(), 8u) << what;
}

TEST_F(Determinism, TwoRunsGiveTheSameScreen) {
  const Outcome first = runOffscreen(SCHNITT_PROGRAM, "first");
  const Outcome second =
      runOffscreen(SCHNITT_PROGRAM, "second", {"LC_ALL=C.UTF-8", "TZ=Pacific/Apia"});
  expectCleanRun(first, "first run");
  expectCleanRun(second, "second run");
  EXPECT_TRUE(first.screenshot == second.screenshot)
      << "the screenshots differ: compare " << scratch_.file("first/screen.png") << " with "
      << scratch_.file("second/screen.png");
  keepOnFailure();
}

TEST_F(Determinism, TheSanitizerBuildGivesTheSameScreen) {
  const fs::path sanitized = SCHNITT_SANITIZED_PROGRAM;
  if (sanitized.empty())
    GTEST_SKIP() << "this test runs in the sanitizer build itself: nothing to compare with";
  if (!fs::exists(sanitized)) {
    // CI builds the sanitizer build first: a missing program there is a broken pipeline, not a
    // comparison to leave out.
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string_view(ci) == "true")
      FAIL() << sanitized << " is not built, and CI must compare with it";
    GTEST_SKIP() << sanitized << " is not built (cmake --preset sanitize && cmake --build "
                 << "--preset sanitize): nothing to compare with";
  }
  const Outcome plain = runOffscreen(SCHNITT_PROGRAM, "plain");
  const Outcome checked = runOffscreen(sanitized.string(), "sanitized");
  expectCleanRun(plain, "run of " SCHNITT_PROGRAM);
  expectCleanRun(checked, "run of the sanitizer build");
  EXPECT_TRUE(plain.screenshot == checked.screenshot)
      << "the screenshots differ: compare " << scratch_.file("plain/screen.png") << " with "
      << scratch_.file("sanitized/screen.png");
  keepOnFailure();
}

}  // namespace
