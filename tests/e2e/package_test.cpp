// The Debian package as a user gets it: made by CPack from this build (nothing is rebuilt for it),
// its contents and dependencies listed, unpacked into a root of its own and the program run there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/display.h"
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
  ASSERT_TRUE(std::regex_search(made.out, m,
                                std::regex("package: (/[^ \n]+/schnitt-dbgsym_[^ \n]+) generated")))
      << made.out;
  const std::string dbgsym = m[1];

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
  EXPECT_EQ(files,
            (std::set<std::string>{
                "./usr/bin/schnitt", "./usr/share/man/man1/schnitt.1.gz",
                "./usr/share/doc/schnitt/README.md", "./usr/share/doc/schnitt/changelog.gz",
                "./usr/share/doc/schnitt/copyright", "./usr/share/doc/schnitt/docs/screenshot.png",
                "./usr/share/bash-completion/completions/schnitt"}))
      << listed.out;

  // The C library the program links is all it depends on: the screenshot's PNG is its own. The
  // window's and the terminal's libraries are only tried, and the run goes on offscreen without
  // them: recommended, so that a server's install does not pull in a desktop.
  const auto field = [&](const std::string& package, const std::string& name) {
    const Outcome shown = run({dpkgDeb, {"-f", package, name}, env});
    EXPECT_EQ(shown.status, 0) << shown.err;
    return shown.out;
  };
  const std::string depends = field(deb, "Depends"), recommends = field(deb, "Recommends");
  EXPECT_EQ(depends.find("libpng"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  for (const auto& [display, library] :
       {std::pair{"window", "libsdl2-2.0-0"}, std::pair{"terminal", "libchafa0"}}) {
    SCOPED_TRACE(library);
    EXPECT_EQ(depends.find(library), std::string::npos) << depends;
    EXPECT_EQ(recommends.find(library) != std::string::npos, displayBuiltIn(display)) << recommends;
  }
  EXPECT_EQ(field(deb, "Maintainer"), std::string(SCHNITT_MAINTAINER) + "\n");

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
  EXPECT_EQ(readFile(root + "/usr/share/bash-completion/completions/schnitt"),
            readFile(std::string(SCHNITT_SOURCE_DIR) + "/packaging/schnitt.bash-completion"));

  // The copyright file holds the repository's licence, and the changelog's newest entry is the
  // program's version.
  const std::string copyright = readFile(root + "/usr/share/doc/schnitt/copyright");
  EXPECT_NE(copyright.find("\nLicense: Expat\n"), std::string::npos) << copyright;
  std::istringstream license(readFile(std::string(SCHNITT_SOURCE_DIR) + "/LICENSE"));
  bool terms = false;
  for (std::string line; std::getline(license, line);) {
    terms = terms || line.rfind("Permission", 0) == 0;
    if (terms && !line.empty()) {
      EXPECT_NE(copyright.find("\n " + line + "\n"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(terms) << "no terms in LICENSE";
  // The version is the end of --version's first line.
  const std::string firstLine = version.out.substr(0, version.out.find('\n') + 1);
  const std::string programVersion = firstLine.substr(firstLine.find(' ') + 1);
  const Outcome changes = run({gzip, {"-dc", root + "/usr/share/doc/schnitt/changelog.gz"}, env});
  EXPECT_EQ(changes.out.substr(0, changes.out.find(')') + 1),
            "schnitt (" + programVersion.substr(0, programVersion.size() - 1) + ")");

  // The program is stripped; its debug information is in a package of its own, under the
  // program's build id, where addr2line turns the location of a run-time error into a line of
  // the sources.
  std::string buildId = field(dbgsym, "Build-Ids");
  buildId.pop_back();
  EXPECT_EQ(field(dbgsym, "Depends"), "schnitt (= " + programVersion.substr(0, 5) + ")\n");
  ASSERT_EQ(run({dpkg, {"-x", dbgsym, root}, env}).status, 0);
  const std::string debugInfo = root + "/usr/lib/debug/.build-id/" + buildId.substr(0, 2) + "/" +
                                buildId.substr(2) + ".debug";
  ASSERT_FALSE(readFile(debugInfo).empty()) << debugInfo;
  // Its md5sums name the file where it is installed (for dpkg --verify), and its copyright and
  // changelog are the program's, through a link.
  const Outcome sums = run({dpkgDeb, {"-I", dbgsym, "md5sums"}, env});
  const Outcome sum = run({findExecutable("md5sum"), {debugInfo}, env});
  ASSERT_EQ(sum.status, 0) << sum.err;
  EXPECT_EQ(sums.out, sum.out.substr(0, 34) + debugInfo.substr(root.size() + 1) + "\n");
  char target[64] = {};
  EXPECT_GT(::readlink((root + "/usr/share/doc/schnitt-dbgsym").c_str(), target, sizeof target - 1),
            0);
  EXPECT_STREQ(target, "schnitt");
  const std::string addr2line = findExecutable("addr2line");
  if (addr2line.empty())
    return;
  const Outcome failed =
      run({root + "/usr/bin/schnitt",
           {},
           testsupport::cleanEnvironment({"SCHNITT_DISPLAY=offscreen", "SCHNITT_PLOTTER=on",
                                          "SCHNITT_LPT1=" + dir.file("no/lpt1")})});
  EXPECT_EQ(failed.status, 3);
  ASSERT_TRUE(std::regex_search(failed.out, m,
                                std::regex("Runtime error 003 at ([0-9A-F]{4}):([0-9A-F]{4})\\.")))
      << failed.out;
  const std::string location = "0x" + m[1].str() + m[2].str();
  EXPECT_EQ(run({addr2line, {"-e", root + "/usr/bin/schnitt", location}, env}).out.substr(0, 2),
            "??");
  const std::string line = run({addr2line, {"-e", debugInfo, location}, env}).out;
  EXPECT_TRUE(std::regex_search(line, std::regex("/plot/plotter/[a-z_]+\\.cpp:[0-9]+\n")))
      << location << ": " << line;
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
