// The settings and the exit statuses are told twice, in --help for the terminal and in the manual
// page at length (the README points to the page): both must name the same ones.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "scenario/options.h"       // helpText
#include "tests/support/tempdir.h"  // readFile

namespace {

// The lines of `text` from the one that is `first` to the one before the next that matches `next`.
std::string section(const std::string& text, const std::string& first, const std::regex& next) {
  std::istringstream in(text);
  std::string line;
  std::string out;
  bool inside = false;
  while (std::getline(in, line)) {
    if (inside && std::regex_search(line, next))
      break;
    if (line == first)
      inside = true;
    else if (inside)
      out += line + "\n";
  }
  return out;
}

// Every match of the pattern's first group, each split at ", " into the items it lists.
std::set<std::string> items(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m) {
    std::string list = (*m)[1];
    for (std::size_t at; (at = list.find(", ")) != std::string::npos; list.erase(0, at + 2))
      found.insert(list.substr(0, at));
    found.insert(list);
  }
  return found;
}

TEST(Manual, NamesTheVariablesAndTheExitStatusesOfTheHelp) {
  const std::string page =
      testsupport::readFile(std::string(SCHNITT_SOURCE_DIR) + "/docs/schnitt.1");
  const std::string help = helpText();
  const std::regex pageSection("^\\.SH ");
  const std::regex helpSection("^[A-Z][a-z ]*[:(]");

  // A term of the page stands on the line after .TP; a term of --help at the start of its line.
  const std::regex pageTerm("\\.TP\n\\.BR? ([^\n]+)\n");
  const std::set<std::string> pageVariables =
      items(section(page, ".SH ENVIRONMENT", pageSection), pageTerm);
  const std::set<std::string> helpVariables = items(
      section(help, "Settings (environment; an option above wins over its variable):", helpSection),
      std::regex("(?:^|\n)  (SCHNITT_[A-Z0-9]+)"));
  EXPECT_FALSE(helpVariables.empty());
  EXPECT_EQ(pageVariables, helpVariables);

  const std::set<std::string> pageStatuses =
      items(section(page, ".SH EXIT STATUS", pageSection), pageTerm);
  const std::set<std::string> helpStatuses =
      items(section(help, "Exit status:", helpSection),
            std::regex("(?:^|\n)  ([0-9](?:[0-9, +n]*[0-9n])?)  "));
  EXPECT_FALSE(helpStatuses.empty());
  EXPECT_EQ(pageStatuses, helpStatuses);
}

}  // namespace
