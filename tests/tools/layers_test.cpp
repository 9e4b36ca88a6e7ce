// tools/check-layers.sh on small trees of its own: each include that points up a floor, or up the
// rooms of platform/, is named and fails the check; includes down or within a floor or a room
// pass, and so does the tree itself.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::Outcome;

// The script is the one in the source tree, whose root is compiled in as SCHNITT_SOURCE_DIR, while
// `dir` picks the tree it checks. The environment handed over holds a PATH and nothing else.
Outcome checkLayers(const std::string& dir) {
  return testsupport::run({"/bin/bash",
                           {std::string(SCHNITT_SOURCE_DIR) + "/tools/check-layers.sh", dir},
                           {"PATH=/usr/bin:/bin"}});
}

// A tree of the four floors and the rooms of platform/, each file holding the one include line
// given.
Outcome checkTree(const testsupport::TempDir& dir,
                  const std::vector<std::pair<std::string, std::string>>& files) {
  // mkdir makes one level at a time, so a parent has to stand before its children in this list.
  for (const char* folder :
       {"platform", "platform/numbers", "platform/runtime", "platform/screen", "platform/keys",
        "platform/display", "platform/ports", "plot", "plot/plotter", "scenario"})
    ::mkdir(dir.file(folder).c_str(), 0755);
  for (const auto& [name, include] : files)
    std::ofstream(dir.file(name)) << "// a file\n" << include << "\n";
  return checkLayers(dir.path());
}

TEST(CheckLayers, TheTreePasses) {
  const Outcome r = checkLayers(SCHNITT_SOURCE_DIR);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
}

TEST(CheckLayers, IncludesDownOrWithinAFloorOrARoomPass) {
  testsupport::TempDir dir;
  // A path is judged by where it leads, not by its dots: "../../platform/real.h" from
  // plot/plotter/ climbs folders yet goes down a floor. "plotter/device.h" in plot/axes.cpp is
  // relative to plot/. Neither platform/keys/keys.h nor platform/ports/port.h is created here, so
  // an absent target must pass too.
  const Outcome r =
      checkTree(dir, {{"platform/real.h", "#include <cstdint>"},
                      {"platform/font.cpp", "#include \"real.h\""},
                      {"plot/plotter/pen.cpp", "#include \"platform/real.h\""},
                      {"plot/plotter/device.h", "#include \"../../platform/real.h\""},
                      {"plot/plot.h", "#include \"plot/plotter/device.h\""},
                      {"plot/axes.cpp", "#include \"plotter/device.h\""},
                      {"scenario/main.cpp", "#include \"plot/plot.h\""},
                      {"platform/numbers/real.h", "#include <cstdint>"},
                      {"platform/keys/keys.cpp", "#include \"../numbers/real.h\""},
                      {"platform/display/display.cpp", "#include \"platform/keys/keys.h\""},
                      {"platform/platform.cpp", "#include \"platform/ports/port.h\""}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(CheckLayers, EachIncludeUpwardFails) {
  struct Case {
    const char* file;
    const char* include;
  };
  // The spellings vary on purpose: quotes, angle brackets, blanks around the #, and "../plot.h",
  // which from plot/plotter/ means plot/plot.h. The last case holds that files directly in
  // platform/ stand above its rooms.
  const Case cases[] = {
      {"platform/font.cpp", "#include \"plot/plotter/device.h\""},
      {"platform/port.cpp", "#include <scenario/scenario.h>"},
      {"plot/plotter/pen.cpp", "#include \"plot/types.h\""},
      {"plot/plotter/setup.cpp", "  #  include \"../plot.h\""},
      {"plot/axes.cpp", "#include \"scenario/scenario.h\""},
      {"platform/keys/keyboard.cpp", "#include \"platform/display/display.h\""},
      {"platform/numbers/real.cpp", "#include \"platform/runtime/runtime.h\""},
      {"platform/screen/graphics.cpp", "#include \"../display/display.h\""},
      {"platform/runtime/runtime.cpp", "#include \"platform/platform.h\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh tree for each case, or the offending files of earlier cases would add their own
    // lines to the output.
    testsupport::TempDir dir;
    // The targets exist but include nothing, which leaves c.file as the one file to report.
    const Outcome r = checkTree(dir, {{"plot/types.h", ""},
                                      {"plot/plot.h", ""},
                                      {"scenario/scenario.h", ""},
                                      {"plot/plotter/device.h", ""},
                                      {"platform/display/display.h", ""},
                                      {"platform/runtime/runtime.h", ""},
                                      {"platform/platform.h", ""},
                                      {c.file, c.include}});
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 can match only at the start, so this is a prefix test, for example
    // "platform/font.cpp:2: includes ", with the path relative to the checked tree.
    EXPECT_EQ(r.err.rfind(std::string(c.file) + ":2: includes ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
