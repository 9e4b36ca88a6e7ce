// What a user who already keeps a file at the screenshot's path finds there after a run (the new
// picture, with the file's owner and permissions as they were), and the terminal display of a user
// who may start no further process or thread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/child.h"
#include "tests/support/tempdir.h"
#include "tests/support/terminal.h"

namespace {

using testsupport::TempDir;

testsupport::Outcome runWithScreenshot(const TempDir& dir, const std::string& screenshot) {
  return testsupport::run({testsupport::programPath(),
                           {},
                           testsupport::cleanEnvironment({"SCHNITT_DISPLAY=offscreen",
                                                          "SCHNITT_LPT1=" + dir.file("lpt1"),
                                                          "SCHNITT_SCREENSHOT=" + screenshot})});
}

TEST(ScreenshotReplacingAFile, KeepsItsPermissions) {
  // A mode of the user's choice, one the process's umask would never give a new file, one without
  // the owner's write permission (the file is replaced through its folder all the same), and one
  // whose set-user and set-group bits a written file does not keep.
  struct Case {
    mode_t before;
    mode_t after;
  };
  for (Case c : {Case{0600, 0600}, Case{0604, 0604}, Case{0444, 0444}, Case{06750, 0750}}) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(c.before));
    SCOPED_TRACE(std::string("mode ") + octal);
    TempDir dir;
    const std::string path = dir.file("screen.png");
    std::ofstream(path) << "an older picture";
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);

    testsupport::Outcome outcome = runWithScreenshot(dir, path);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(testsupport::readFile(path).substr(0, 8), "\x89PNG\r\n\x1a\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
  }
}

TEST(ScreenshotReplacingAFile, KeepsItsOwnerAsRootAndThroughALink) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir;
  const std::string path = dir.file("theirs.png");
  std::ofstream(path) << "someone else's picture";
  ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::string link = dir.file("link.png");
  ASSERT_EQ(::symlink("theirs.png", link.c_str()), 0);

  testsupport::Outcome outcome = runWithScreenshot(dir, link);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(testsupport::readFile(path).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// At the limit of processes no thread can be started: the picture is drawn all the same, a key
// ends the run and the terminal is as it was. The run is a user of its own (nobody), since a limit
// of processes does not bind root.
TEST(TerminalDisplayWithoutThreads, DrawsThePictureAndEndsOnAKey) {
#ifdef __SANITIZE_ADDRESS__
  // The leak check at the end of a sanitized run starts a thread of its own and fails first.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  if (::geteuid() != 0)
    GTEST_SKIP() << "running as a user of its own needs root";
  const std::string setpriv = testsupport::findExecutable("setpriv");
  const std::string prlimit = testsupport::findExecutable("prlimit");
  if (setpriv.empty() || prlimit.empty())
    GTEST_SKIP() << "needs setpriv and prlimit (util-linux)";
  TempDir dir;
  // The user may not be able to enter the build tree: the run is a copy in the test's folder.
  const std::string program = testsupport::programForAnotherUser(dir.path());
  ASSERT_NE(program, "");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // for the plot channel's file
  testsupport::Pty pty;
  std::string why;
  ASSERT_TRUE(pty.open(why)) << why;

  testsupport::Launch launch{
      setpriv,
      {"--reuid=65534", "--regid=65534", "--clear-groups", prlimit, "--nproc=1:1", "--", program},
      testsupport::cleanEnvironment({"SCHNITT_DISPLAY=terminal", "TERM=xterm-256color",
                                     "LC_ALL=C.UTF-8",  // half blocks
                                     "SCHNITT_LPT1=" + dir.file("lpt1")})};
  launch.stdinFd = pty.slave;
  launch.stdoutFd = pty.slave;
  testsupport::Child child(launch);
  ASSERT_TRUE(child.started());

  std::string shown;
  testsupport::waitUntil(
      [&] {
        shown += pty.shown(100);
        return shown.find("\xe2\x96") != std::string::npos || child.wait(0);
      },
      15000);
  ASSERT_NE(shown.find("\xe2\x96"), std::string::npos)
      << "no picture in half blocks; shown: " << shown << "; stderr: " << child.err();
  ASSERT_TRUE(pty.type("x"));
  ASSERT_TRUE(child.wait(10000)) << "the key did not end the run";
  EXPECT_EQ(child.status(), 0) << child.err();
  shown += pty.shown(100);
  const std::size_t off = shown.rfind("\x1b[?1049l");
  EXPECT_TRUE(off != std::string::npos && off > shown.rfind("\x1b[?1049h"))
      << "left on the alternate screen";
  EXPECT_TRUE(testsupport::sameSettings(pty.settings(), pty.found));
}

}  // namespace
