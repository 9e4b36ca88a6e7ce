// Bash's completion of schnitt, run as bash runs it at a Tab: bash-completion's own library, the
// script the package installs, and the built program found on PATH under its own name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/display.h"  // displayNames
#include "scenario/options.h"          // commandLineOptions
#include "tests/support/child.h"
#include "tests/support/tempdir.h"

namespace {

const char* const library = "/usr/share/bash-completion/bash_completion";

class Completion : public testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::readFile(library).empty())
      GTEST_SKIP() << library << " is missing: bash-completion is not installed";
    // The program as the user's shell finds it on PATH; a program built for another machine through
    // the emulator the tests run it with, as that machine would run it itself.
    if (const char* emulator = std::getenv("SCHNITT_TEST_EMULATOR"); emulator && *emulator) {
      std::ofstream(dir_.file("schnitt"))
          << "#!/bin/sh\nexec " << emulator << " '" << testsupport::programPath() << "' \"$@\"\n";
      ASSERT_EQ(::chmod(dir_.file("schnitt").c_str(), 0755), 0);
    } else {
      ASSERT_EQ(::symlink(testsupport::programPath().c_str(), dir_.file("schnitt").c_str()), 0);
    }
    std::ofstream(dir_.file("picture.png")) << "";
    std::ofstream(dir_.file("plot.plt")) << "";
  }

  // The candidates a Tab at the end of `line` offers, as bash splits the line into words (at
  // blanks, and "=" as a word of its own).
  std::set<std::string> complete(const std::string& line) {
    const std::string script =
        std::string("source ") + library + "\nsource " + SCHNITT_SOURCE_DIR +
        "/packaging/schnitt.bash-completion\n" +
        "COMP_LINE=$1; COMP_POINT=${#COMP_LINE}\n"
        "read -r -a COMP_WORDS <<<\"${COMP_LINE//=/ = }\"\n"
        "[[ $COMP_LINE == *[\\ =] ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "_schnitt schnitt \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const testsupport::Outcome done = testsupport::run(
        {testsupport::findExecutable("bash"),
         {"-c", script, "bash", line},
         {"PATH=" + dir_.path() + ":/usr/bin:/bin", "HOME=" + dir_.path(), "LANG=C"},
         -1,
         -1,
         -1,
         {},
         0,
         std::nullopt,
         dir_.path()});
    EXPECT_EQ(done.status, 0) << done.err;
    std::set<std::string> words;
    std::istringstream lines(done.out);
    for (std::string word; std::getline(lines, word);) {
      if (!word.empty())
        words.insert(word);
    }
    return words;
  }

  testsupport::TempDir dir_;
};

TEST_F(Completion, OptionsDisplaysAndPaths) {
  EXPECT_EQ(complete("schnitt --ci"), std::set<std::string>{"--circle"});
  EXPECT_EQ(complete("schnitt --s"), (std::set<std::string>{"--scale", "--screenshot"}));

  // Every option of the table, and nothing else.
  std::set<std::string> options;
  for (const OptionInfo& option : commandLineOptions())
    options.insert(option.name);
  EXPECT_EQ(complete("schnitt --"), options);

  std::set<std::string> displays;
  std::string names = displayNames();  // "window, terminal or offscreen"
  for (const char* joint : {", ", " or "}) {
    for (std::size_t at; (at = names.find(joint)) != std::string::npos;)
      names.replace(at, std::string(joint).size(), " ");
  }
  std::istringstream words(names);
  for (std::string name; words >> name;)
    displays.insert(name);
  EXPECT_EQ(displays.size(), 3u) << names;
  EXPECT_EQ(complete("schnitt --display "), displays);
  EXPECT_EQ(complete("schnitt --display=off"), std::set<std::string>{"offscreen"});

  // A path after an option whose value is one; nothing offered for a number, nor after an
  // optional value that is not joined by "=".
  EXPECT_EQ(complete("schnitt --screenshot pi"), std::set<std::string>{"picture.png"});
  EXPECT_EQ(complete("schnitt --plot=pl"), std::set<std::string>{"plot.plt"});
  EXPECT_EQ(complete("schnitt --line "), std::set<std::string>{});
  EXPECT_EQ(complete("schnitt --circle=6"), std::set<std::string>{});
  EXPECT_EQ(complete("schnitt --plot pl"), std::set<std::string>{});
}

}  // namespace
