// tools/setup.sh decides what to install and who may: run here with a PATH that holds only
// stand-ins for dpkg-query, id, apt-get and sudo, so that nothing is installed and each machine it
// meets (root, a user with sudo, a user without it, packages there or missing) is made at will.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::Outcome;
using testsupport::readFile;

void writeScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/bash\n" << body;
  ::chmod(path.c_str(), 0755);
}

// A machine for the script: every package installed except those of `missing`, the user `uid`,
// sudo there or not; apt-get writes each call to a log and ends with `aptStatus`.
struct Machine {
  std::string missing{};
  int uid = 0;
  bool sudo = false;
  bool dpkg = true;
  int aptStatus = 0;
  bool node = false;  // a node of its own on the PATH, not Debian's package
};

struct Result {
  Outcome outcome{};
  std::string aptCalls{};
};

Result runSetup(const Machine& machine, const std::vector<std::string>& groups) {
  testsupport::TempDir dir;
  const std::string bin = dir.file("bin");
  ::mkdir(bin.c_str(), 0755);
  const std::string log = dir.file("apt.log");
  std::ofstream(log).flush();
  if (machine.dpkg) {
    // dpkg-query -W -f='${Status}' NAME: the status of a known package, an error for another.
    writeScript(bin + "/dpkg-query",
                "for name; do :; done\n"
                "case \" $MISSING \" in *\" $name \"*)\n"
                "  echo \"dpkg-query: no packages found matching $name\" >&2; exit 1;;\n"
                "esac\n"
                "printf 'install ok installed'\n");
  }
  writeScript(bin + "/id", "[ \"$1\" = -u ] && echo " + std::to_string(machine.uid) + "\n");
  writeScript(bin + "/apt-get",
              "echo \"$*\" >>" + log + "\nexit " + std::to_string(machine.aptStatus) + "\n");
  if (machine.sudo)
    writeScript(bin + "/sudo", "echo \"sudo ran: $*\" >&2; exit 99\n");
  if (machine.node)
    writeScript(bin + "/node", "exit 0\n");

  std::vector<std::string> args = {std::string(SCHNITT_SOURCE_DIR) + "/tools/setup.sh"};
  args.insert(args.end(), groups.begin(), groups.end());
  Result result;
  result.outcome = testsupport::run(
      {"/bin/bash", args, {"PATH=" + bin, "HOME=/tmp", "MISSING=" + machine.missing}});
  result.aptCalls = readFile(log);
  return result;
}

TEST(Setup, AsRootInstallsWhatIsMissingAfterFetchingTheLists) {
  const Result r = runSetup({.missing = "cmake libgtest-dev"}, {"run", "test", "package"});
  EXPECT_EQ(r.outcome.status, 0) << r.outcome.out << r.outcome.err;
  EXPECT_EQ(r.outcome.out, "setup: installing cmake libgtest-dev\n");
  EXPECT_EQ(r.aptCalls,
            "update -qq\n"
            "install -y -qq --no-install-recommends cmake libgtest-dev\n");
}

TEST(Setup, FailsWhenTheInstallFails) {
  const Result r = runSetup({.missing = "cmake", .aptStatus = 100}, {"run"});
  EXPECT_NE(r.outcome.status, 0);
  EXPECT_EQ(r.aptCalls, "update -qq\n");
}

TEST(Setup, AsAUserPrintsTheOneLineAndFails) {
  struct Case {
    const char* name;
    Machine machine;
    std::vector<std::string> groups;
    const char* line;
    const char* goal;
  };
  const Case cases[] = {
      {"with sudo",
       {.missing = "cmake make", .uid = 1000, .sudo = true},
       {"run"},
       "  sudo apt-get update && sudo apt-get install -y --no-install-recommends cmake make\n",
       "make run"},
      {"without sudo",
       {.missing = "cmake", .uid = 1000},
       {"run"},
       "  apt-get update && apt-get install -y --no-install-recommends cmake\n",
       "make run"},
      {"for the tests",
       {.missing = "xvfb file", .uid = 1000},
       {"run", "test", "package"},
       "  apt-get update && apt-get install -y --no-install-recommends xvfb file\n",
       "make test"},
      {"for the package",
       {.missing = "file", .uid = 1000},
       {"run", "package"},
       "  apt-get update && apt-get install -y --no-install-recommends file\n",
       "make package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = runSetup(c.machine, c.groups);
    EXPECT_EQ(r.outcome.status, 1);
    EXPECT_EQ(r.outcome.out, std::string("setup: missing packages; install them with:\n") + c.line);
    EXPECT_EQ(r.outcome.err,
              std::string("setup: run the line above as root, then run ") + c.goal + " again\n");
    EXPECT_EQ(r.aptCalls, "");
  }
}

// Debian's nodejs (and the npm beside it) would fight a node installed from elsewhere: the page's
// group asks for it only where there is no node at all.
TEST(Setup, ThePagesGroupAsksForNodeOnlyWhereThereIsNone) {
  for (const bool node : {false, true}) {
    SCOPED_TRACE(node ? "a node there" : "no node");
    const Result r = runSetup({.missing = "emscripten nodejs", .uid = 1000, .node = node}, {"web"});
    EXPECT_EQ(r.outcome.status, 1);
    EXPECT_EQ(r.outcome.out, std::string("setup: missing packages; install them with:\n") +
                                 "  apt-get update && apt-get install -y --no-install-recommends " +
                                 (node ? "emscripten" : "emscripten nodejs") + "\n");
    EXPECT_EQ(r.outcome.err, "setup: run the line above as root, then run make web again\n");
  }
}

TEST(Setup, DoesNothingWhenTheGroupsAskedForAreThere) {
  // The test tools missing do not concern the run.
  for (const int uid : {0, 1000}) {
    const Result r = runSetup({.missing = "libgtest-dev xvfb", .uid = uid, .sudo = true}, {"run"});
    EXPECT_EQ(r.outcome.status, 0) << r.outcome.out << r.outcome.err;
    EXPECT_EQ(r.outcome.out + r.outcome.err, "");
    EXPECT_EQ(r.aptCalls, "");
  }
}

TEST(Setup, RefusesAnUnknownGroupOrNone) {
  for (const std::vector<std::string>& groups :
       {std::vector<std::string>{"run", "tests"}, std::vector<std::string>{}}) {
    const Result r = runSetup({.missing = "cmake"}, groups);
    EXPECT_EQ(r.outcome.status, 2);
    EXPECT_NE(r.outcome.err, "");
    EXPECT_EQ(r.aptCalls, "");
  }
}

TEST(Setup, OutsideDebianNamesThePackagesAndGoesOn) {
  const Result r = runSetup({.uid = 1000, .dpkg = false}, {"run"});
  EXPECT_EQ(r.outcome.status, 0);
  EXPECT_NE(r.outcome.err.find("cmake"), std::string::npos) << r.outcome.err;
}

}  // namespace
