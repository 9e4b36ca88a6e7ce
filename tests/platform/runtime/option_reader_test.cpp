// The option reader's rules on a table of its own: whole names before beginnings, values in both
// forms and optional ones, the end of the options, and the order in which values reach the table.
#include "platform/runtime/option_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A table of three options whose takers write what they got into `log`.
struct Table {
  std::vector<std::string> log;
  OptionTable options;
  Table() {
    auto note = [this](const OptionInfo& self, std::string_view value, bool hasValue) {
      log.push_back(std::string(self.name) + (hasValue ? "=" + std::string(value) : ""));
      return value == "bad" ? std::string("bad value") : std::string();
    };
    options = {{"--plot", nullptr, "[=PATH]", "", note},
               {"--plotter", nullptr, "NAME", "", note},
               {"--quiet", "-q", nullptr, "", note}};
  }
  std::string read(const std::vector<std::string_view>& args) {
    GivenOptions given;
    return readOptions(options, args, given);
  }
};

TEST(OptionReader, NamesValuesAndTheEndOfTheOptions) {
  struct Case {
    std::vector<std::string_view> args;
    std::string wrong;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      // A whole name is that option even where it begins a longer one.
      {{"--plot"}, "", {"--plot"}},
      {{"--plot=x", "--plotte", "-1"}, "", {"--plot=x", "--plotter=-1"}},
      {{"--q", "-q"}, "--quiet: given twice; give it once", {"--quiet"}},
      {{"--p"}, "'--p' is ambiguous; it could be --plot or --plotter", {}},
      {{"--plotter"}, "--plotter: no value; give NAME", {}},
      {{"--quiet=1"}, "unknown argument '--quiet=1'", {}},
      {{"--", "--quiet"}, "unknown argument '--quiet'", {}},
      {{"-q", "--"}, "", {"--quiet"}},
      {{"--plotter", "bad", "--quiet"}, "bad value", {"--plotter=bad"}},
  };
  for (const Case& c : cases) {
    Table t;
    EXPECT_EQ(t.read(c.args), c.wrong) << c.args.front();
    EXPECT_EQ(t.log, c.log) << c.args.front();
  }
}

TEST(OptionReader, NumberListsSayWhichNumberIsWrong) {
  const OptionInfo option{"--at", nullptr, "X,Y", "", nullptr};
  Real v[2] = {};
  EXPECT_EQ(readNumberList(option, "1,-2.5", v), "");
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], -2.5_r);
  EXPECT_EQ(readNumberList(option, "1", v), "--at '1': 1 number where X,Y needs 2");
  EXPECT_EQ(readNumberList(option, "1,y", v), "--at '1,y': Y 'y' is not a number");
}

}  // namespace
