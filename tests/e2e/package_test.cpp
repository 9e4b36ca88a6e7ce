// The Debian package as a user gets it: made by CPack from this build (nothing is rebuilt for it),
// its contents and dependencies listed, unpacked into a root of its own and the program run there.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display.h"
#include "tests/support/child.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::findExecutable;
using testsupport::Outcome;
using testsupport::programPath;
using testsupport::readFile;
using testsupport::run;

TEST(Package, HoldsTheProgramItsManualPageAndReadmeAndRunsUnpacked) {
  std::vector<std::string> tools;
  for (const char* name : {"cpack", "dpkg-deb", "dpkg", "gzip"}) {
    tools.push_back(findExecutable(name));
    if (tools.back().empty())
      GTEST_SKIP() << name << " is not installed";
  }
  const std::string &cpack = tools[0], &dpkgDeb = tools[1], &dpkg = tools[2], &gzip = tools[3];
  testsupport::TempDir dir;
  const std::vector<std::string> env = testsupport::cleanEnvironment({});

  const Outcome made =
      run({cpack,
           {"-G", "DEB", "--config", std::string(SCHNITT_BINARY_DIR) + "/CPackConfig.cmake", "-B",
            dir.file("out")},
           env},
          120000);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(made.out, m, std::regex("package: (/[^ \n]+\\.deb) generated")))
      << made.out;
  const std::string deb = m[1];

  // Contents: exactly these files, under /usr, the program executable.
  const Outcome listed = run({dpkgDeb, {"-c", deb}, env});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::set<std::string> files;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch entry;
    ASSERT_TRUE(
        std::regex_match(line, entry, std::regex("([-dl])([-rwx]{9}) \\S+ +\\d+ \\S+ \\S+ (\\S+)")))
        << line;
    const std::string path = entry[3];
    EXPECT_EQ(path.rfind("./usr/", 0), 0u) << path;
    if (entry[1] == "-")
      files.insert(path);
    if (path == "./usr/bin/schnitt") {
      EXPECT_EQ(entry[2], "rwxr-xr-x");
    }
  }
  EXPECT_EQ(files, (std::set<std::string>{"./usr/bin/schnitt", "./usr/share/man/man1/schnitt.1.gz",
                                          "./usr/share/doc/schnitt/README.md",
                                          "./usr/share/doc/schnitt/docs/screenshot.png"}))
      << listed.out;

  // The libraries the program opens itself at run time are named, and the C library it links.
  const Outcome depends = run({dpkgDeb, {"-f", deb, "Depends"}, env});
  ASSERT_EQ(depends.status, 0) << depends.err;
  EXPECT_NE(depends.out.find("libpng16-16"), std::string::npos) << depends.out;
  EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;
  // A build with the window display opens SDL2 at run time: the package must name it too.
  if (displayBuiltIn("window")) {
    EXPECT_NE(depends.out.find("libsdl2-2.0-0"), std::string::npos) << depends.out;
  }

  const std::string root = dir.file("root");
  const Outcome unpacked = run({dpkg, {"-x", deb, root}, env});
  ASSERT_EQ(unpacked.status, 0) << unpacked.out << unpacked.err;

  // The unpacked program runs offscreen to the end and shows what the built one shows.
  const auto runOffscreen = [&](const std::string& program, const std::string& tag) {
    return run({program,
                {},
                testsupport::cleanEnvironment({"SCHNITT_DISPLAY=offscreen",
                                               "SCHNITT_LPT1=" + dir.file(tag + ".lpt1"),
                                               "SCHNITT_SCREENSHOT=" + dir.file(tag + ".png")})});
  };
  const Outcome installed = runOffscreen(root + "/usr/bin/schnitt", "installed");
  EXPECT_EQ(installed.status, 0) << installed.out << installed.err;
  const Outcome built = runOffscreen(programPath(), "built");
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  EXPECT_EQ(installed.out, built.out);
  EXPECT_EQ(installed.err, built.err);
  EXPECT_EQ(readFile(dir.file("installed.png")), readFile(dir.file("built.png")));
  const Outcome version = run({root + "/usr/bin/schnitt", {"--version"}, env});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, run({programPath(), {"--version"}, env}).out);

  // The manual page is the one of the sources, and the README the one of the sources.
  const Outcome page = run({gzip, {"-dc", root + "/usr/share/man/man1/schnitt.1.gz"}, env});
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out, readFile(std::string(SCHNITT_SOURCE_DIR) + "/docs/schnitt.1"));
  EXPECT_EQ(readFile(root + "/usr/share/doc/schnitt/README.md"),
            readFile(std::string(SCHNITT_SOURCE_DIR) + "/README.md"));
}

TEST(Package, ManualPageFormatsWithoutWarnings) {
  const std::string groff = findExecutable("groff");
  if (groff.empty())
    GTEST_SKIP() << "groff is not installed";
  const Outcome formatted =
      run({groff,
           {"-man", "-ww", "-z", "-Tutf8", std::string(SCHNITT_SOURCE_DIR) + "/docs/schnitt.1"},
           testsupport::cleanEnvironment({})});
  EXPECT_EQ(formatted.status, 0);
  EXPECT_EQ(formatted.err, "");
}

}  // namespace
