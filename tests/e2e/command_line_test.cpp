// The command line: --help and --version answer and end the run, anything else is refused; none of
// them opens the printer port or draws the screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "scenario/options.h"
#include "tests/support/child.h"
#include "tests/support/tempdir.h"

namespace {

// These tests run the program with given arguments and look at its output, error output and exit
// status. The environment names a printer port file and a screenshot inside the test's own folder,
// so a run that went on to draw would leave one of them behind. Other tests hold the manual page,
// the README and the help against the option table that the program exports through
// commandLineOptions().
class CommandLine : public testing::Test {
 protected:
  testsupport::Outcome runWith(const std::vector<std::string>& args) {
    return testsupport::run(
        {testsupport::programPath(), args,
         testsupport::cleanEnvironment({"SCHNITT_DISPLAY=offscreen", "SCHNITT_LPT1=" + lpt1(),
                                        "SCHNITT_SCREENSHOT=" + shot()})});
  }
  std::string lpt1() const { return dir_.file("lpt1"); }
  std::string shot() const { return dir_.file("screen.png"); }
  // Looks at what earlier runs of the same test left in the folder, so one run that draws makes
  // later calls fail too. lstat does not follow links, so even a dangling one would count as
  // something created.
  void expectNothingOpened() const {
    struct stat st {};
    EXPECT_NE(lstat(lpt1().c_str(), &st), 0) << "the printer port was opened";
    EXPECT_NE(lstat(shot().c_str(), &st), 0) << "the screen was drawn";
  }
  testsupport::TempDir dir_;
};

TEST_F(CommandLine, HelpTellsWhatItDoesTheSettingsAndTheExitStatuses) {
  const testsupport::Outcome help = runWith({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: schnitt", 0), 0u) << help.out;
  for (const char* word : {"circle", "SCHNITT_DISPLAY", "SCHNITT_SCREENSHOT", "SCHNITT_PLOTTER",
                           "SCHNITT_LPT1", "SCHNITT_COM1", "Exit status", "hp2xx"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  // A status is searched for with its line start, indent and following gap, so that "1" is not
  // found inside "101".
  for (const char* status : {"0", "1", "2", "3, 4, 5", "101", "150 + n", "200, 205, 207"})
    EXPECT_NE(help.out.find(std::string("\n  ") + status + "  "), std::string::npos)
        << "exit status " << status;
  expectNothingOpened();

  const testsupport::Outcome shortHelp = runWith({"-h"});
  EXPECT_EQ(shortHelp.status, 0);
  EXPECT_EQ(shortHelp.out, help.out);
  EXPECT_EQ(shortHelp.err, "");
}

// The manual page's options as roff, made from the option table that --help is made from.
std::string manualOptions() {
  // Writes each hyphen as \-, since roff may set a bare one as a typographic hyphen, which cannot
  // be pasted into a shell.
  auto roff = [](std::string_view text) {
    std::string out;
    for (char c : text)
      out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
  };
  std::string page;
  for (const OptionInfo& option : commandLineOptions()) {
    page += ".TP\n.B ";
    if (option.alias != nullptr)
      page += roff(option.alias) + ", ";
    page += roff(option.name);
    // A value starting with '[' is optional and joins the name directly; another one is set off by
    // a space. A name --size with the value N, for example, gives "\-\-size \fIN\fR".
    if (option.value != nullptr)
      page += std::string(option.value[0] == '[' ? "" : " ") + "\\fI" + roff(option.value) + "\\fR";
    page += "\n";
    // Line breaks of the help text become spaces, so the description is one roff line and no later
    // part of it can start with a dot and be taken for a request. The closing full stop is added
    // here.
    std::string text = roff(option.text);
    for (char& c : text)
      if (c == '\n')
        c = ' ';
    page += text + ".\n";
  }
  return page;
}

// The manual page must match the generated text byte for byte between its two marker lines, so a
// change to the option table needs the page updated too. The README and the help are searched for
// the option names alone.
TEST_F(CommandLine, TheManualPageAndTheReadmeListTheOptionsOfTheHelp) {
  const std::string help =
      testsupport::readFile(std::string(SCHNITT_SOURCE_DIR) + "/docs/schnitt.1");
  const std::string begin =
      ".\\\" The options: made from the option table of --help, which the tests compare.\n";
  const std::string end = ".\\\" End of the options.\n";
  const std::size_t from = help.find(begin);
  const std::size_t to = help.find(end);
  ASSERT_NE(from, std::string::npos) << "no line: " << begin;
  ASSERT_NE(to, std::string::npos) << "no line: " << end;
  EXPECT_EQ(help.substr(from + begin.size(), to - from - begin.size()), manualOptions())
      << "docs/schnitt.1 between the two comment lines must be exactly this";

  const std::string readme = testsupport::readFile(std::string(SCHNITT_SOURCE_DIR) + "/README.md");
  const testsupport::Outcome shown = runWith({"--help"});
  for (const OptionInfo& option : commandLineOptions()) {
    // The closing backtick is left out, so that an option quoted together with its value is found
    // as well.
    EXPECT_NE(readme.find(std::string("`") + option.name), std::string::npos) << option.name;
    EXPECT_NE(shown.out.find(option.name), std::string::npos) << option.name;
  }
}

// GNU's form: the name and the version (the manual page's), the copyright of the LICENSE file, the
// licence in one line.
TEST_F(CommandLine, VersionIsTheNameAndTheVersionOfTheManualPage) {
  const testsupport::Outcome version = runWith({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  const std::string license = testsupport::readFile(std::string(SCHNITT_SOURCE_DIR) + "/LICENSE");
  std::smatch holder;
  ASSERT_TRUE(std::regex_search(license, holder, std::regex("\nCopyright \\(c\\) ([^\n]+)\n")));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      version.out, m,
      std::regex("schnitt ([0-9]+\\.[0-9]+\\.[0-9]+)\n(Copyright [^\n]+)\n(License [^\n]+)\n")))
      << version.out;
  EXPECT_EQ(m[2].str(), "Copyright (C) " + holder[1].str());
  EXPECT_EQ(m[3].str().rfind("License " + license.substr(0, license.find(" License\n")), 0), 0u)
      << m[3];
  expectNothingOpened();

  std::ifstream page(std::string(SCHNITT_SOURCE_DIR) + "/docs/schnitt.1");
  std::string title;
  ASSERT_TRUE(std::getline(page, title));
  EXPECT_NE(title.find("\"schnitt " + m[1].str() + "\""), std::string::npos) << title;
}

TEST_F(CommandLine, AnyOtherArgumentIsOneLineAndStatusTwo) {
  struct Refused {
    std::vector<std::string> args;
    std::string shown;  // the argument the message names
  };
  const std::vector<Refused> cases = {
      {{"--bogus"}, "--bogus"},
      {{"-x"}, "-x"},
      {{""}, ""},
      {{"--HELP"}, "--HELP"},
      {{"--version=1"}, "--version=1"},
      {{"help"}, "help"},
      {{"--help", "extra"}, "extra"},  // an unknown one anywhere is refused
      {{"--", "--help"}, "--help"},    // after the end of the options, no option
      {{"--help", "--", "x"}, "x"},
      {{"--lines=0,0,1,0"}, "--lines=0,0,1,0"},  // longer than the option: no abbreviation
      {{"--rep=yes"}, "--rep=yes"},              // abbreviated, still without a value
      {{"a\nb"}, "a\\x0Ab"},                     // still one line
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.shown);
    const testsupport::Outcome refused = runWith(c.args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "schnitt: unknown argument '" + c.shown +
                               "'\nTry 'schnitt --help' for more information.\n");
    expectNothingOpened();
  }
}

// GNU's rules: a long option shortened to a beginning that names it alone is that option, with its
// value in either form; a beginning shared by several names them all; "--" ends the options.
TEST_F(CommandLine, AbbreviationsAndTheEndOfTheOptions) {
  struct Ambiguous {
    std::vector<std::string> args;
    std::string err;  // after "schnitt: "
  };
  for (const Ambiguous& c : std::vector<Ambiguous>{
           {{"--c", "1,2"}, "'--c' is ambiguous; it could be --circle or --corner"},
           {{"--sc=1"}, "'--sc' is ambiguous; it could be --scale or --screenshot"},
           {{"--li=-1,0,0,1", "--line", "0,0,1,0"}, "--line '0,0,1,0': given twice; give it once"},
       }) {
    SCOPED_TRACE(c.err);
    const testsupport::Outcome refused = runWith(c.args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "schnitt: " + c.err + "\nTry 'schnitt --help' for more information.\n");
    expectNothingOpened();
  }

  const testsupport::Outcome full =
      runWith({"--report", "--line", "0,0,1,0", "--circle=6,0,10", "--display", "offscreen"});
  ASSERT_EQ(full.status, 0) << full.err;
  const testsupport::Outcome shortened =
      runWith({"--rep", "--li", "0,0,1,0", "--ci=6,0,10", "--disp", "offscreen", "--"});
  EXPECT_EQ(shortened.status, 0) << shortened.err;
  EXPECT_EQ(shortened.err, "");
  EXPECT_EQ(shortened.out, full.out);
  EXPECT_NE(full.out.find("2 Schnittpunkte"), std::string::npos) << full.out;
}

// The defaults --help tells for the scene's options are the built-in scene's own: read back as
// those options, they give that scene bit for bit.
TEST(Help, TheScenesDefaultsAreTheBuiltInScene) {
  std::vector<std::string> args;
  for (const OptionInfo& option : commandLineOptions()) {
    std::smatch m;
    const std::string text = option.text;
    if (std::regex_search(text, m, std::regex("default (-?[0-9][^ \n]*)$")))
      args.push_back(std::string(option.name) + "=" + m[1].str());
  }
  ASSERT_EQ(args.size(), 4u) << "--line, --circle, --scale and --corner";
  const std::vector<std::string_view> views(args.begin(), args.end());
  Scene scene;  // all zero: each value must come from the arguments
  ASSERT_EQ(parseScene(views, scene), "");
  // The printed command line holds every number's shortest digits, the scale and the corner
  // where they differ from the built-in ones.
  EXPECT_EQ(sceneCommandLine(scene), sceneCommandLine(builtInScene()));
  EXPECT_EQ(sceneCommandLine(builtInScene()),
            "schnitt --line " + args[0].substr(7) + " --circle " + args[1].substr(9));
}

}  // namespace
