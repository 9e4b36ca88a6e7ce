// The run's screen is the same on every run: the same program twice, from different working
// directories and locales, and the sanitizer build of it, give byte-identical screenshots.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status, -1 when the run did not end by itself within the time
  std::string screenshot;
  bool screenshotWritten = false;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Determinism : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/schnitt-determinism-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr) << std::strerror(errno);
    scratch_ = dir;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  // One offscreen run of program with standard input from /dev/null, the screen saved as
  // <name>.png and the printer port a file, from its own working directory, bounded in time.
  Outcome runOffscreen(const std::string& program, const std::string& name,
                       const std::vector<std::string>& extraEnv = {}) {
    const fs::path dir = scratch_ / name;
    fs::create_directories(dir);
    const fs::path screenshot = dir / "screen.png";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "SCHNITT_", 8) != 0)
        env.emplace_back(*e);
    }
    env.push_back("SCHNITT_DISPLAY=offscreen");
    env.push_back("SCHNITT_SCREENSHOT=" + screenshot.string());
    env.push_back("SCHNITT_LPT1=" + (dir / "lpt1").string());
    env.push_back("SCHNITT_COM1=" + (dir / "com1").string());
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& s : env)
      envp.push_back(s.data());
    envp.push_back(nullptr);

    Outcome run;
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open((dir / "output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(dir.c_str()) != 0)
        _exit(127);
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    if (pid < 0)
      return run;
    // The sanitizer build takes a few seconds; a minute means it hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return run;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status))
      run.status = WEXITSTATUS(status);
    run.screenshotWritten = fs::exists(screenshot);
    if (run.screenshotWritten)
      run.screenshot = readFile(screenshot);
    return run;
  }

  fs::path scratch_;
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
      << "the screenshots differ: compare " << (scratch_ / "first/screen.png") << " with "
      << (scratch_ / "second/screen.png");
  if (HasFailure())
    scratch_ = fs::path();  // keep the pictures for a look
}

TEST_F(Determinism, TheSanitizerBuildGivesTheSameScreen) {
  const fs::path sanitized = fs::path(SCHNITT_SOURCE_DIR) / "build/sanitize/schnitt";
  if (!fs::exists(sanitized))
    GTEST_SKIP() << sanitized << " is not built (cmake --preset sanitize && cmake --build "
                 << "--preset sanitize): nothing to compare with";
  if (fs::equivalent(sanitized, fs::path(SCHNITT_PROGRAM)))
    GTEST_SKIP() << "this test runs in the sanitizer build itself: nothing to compare with";
  const Outcome plain = runOffscreen(SCHNITT_PROGRAM, "plain");
  const Outcome checked = runOffscreen(sanitized.string(), "sanitized");
  expectCleanRun(plain, "run of " SCHNITT_PROGRAM);
  expectCleanRun(checked, "run of the sanitizer build");
  EXPECT_TRUE(plain.screenshot == checked.screenshot)
      << "the screenshots differ: compare " << (scratch_ / "plain/screen.png") << " with "
      << (scratch_ / "sanitized/screen.png");
  if (HasFailure())
    scratch_ = fs::path();
}

}  // namespace
