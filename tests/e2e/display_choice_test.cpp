// The choice of display as a user meets it when the display asked for cannot open: exactly one line
// on standard error with the driver's own reason, and the status the documentation gives.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "tests/support/child.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::cleanEnvironment;
using testsupport::Launch;
using testsupport::Outcome;

struct Refusal {
  const char* name;
  const char* needs;  // the display that must be built in for the case, or ""
  std::vector<std::string> args;
  std::vector<std::string> env;
  int status;
  const char* out;
  const char* err;  // a pattern for the whole of standard error
};

class DisplayRefused : public testing::TestWithParam<Refusal> {};

// Standard output is a pipe here and no desktop is named: every case is a display that cannot open.
TEST_P(DisplayRefused, SaysTheReasonInOneLineAndEndsWithItsStatus) {
  const Refusal& c = GetParam();
  if (*c.needs != '\0' && !displayBuiltIn(c.needs))
    GTEST_SKIP() << "schnitt was built without the " << c.needs << " display";
  testsupport::TempDir dir;
  std::vector<std::string> env = c.env;
  env.push_back("SCHNITT_LPT1=" + dir.file("lpt1"));
  const Outcome outcome =
      testsupport::run(Launch{testsupport::programPath(), c.args, cleanEnvironment(env)});
  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_TRUE(std::regex_match(outcome.err, std::regex(c.err))) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, DisplayRefused,
    testing::Values(
        // The terminal display where standard output is no terminal: a usage fault, named as the
        // user gave it.
        Refusal{"NoTerminalByVariable",
                "terminal",
                {},
                {"SCHNITT_DISPLAY=terminal", "TERM=xterm"},
                2,
                "",
                "schnitt: SCHNITT_DISPLAY=terminal, but standard output is not a terminal\n"},
        Refusal{"NoTerminalByOption",
                "terminal",
                {"--display", "terminal"},
                {"TERM=xterm"},
                2,
                "",
                "schnitt: --display terminal, but standard output is not a terminal\n"},
        // A window with no desktop to put it on: the screen stays in text mode.
        Refusal{"NoDesktop",
                "window",
                {},
                {"SCHNITT_DISPLAY=window"},
                1,
                "Graphics not initialised\n",
                "schnitt: the window display cannot start: [^\n]+\n"},
        // A name the list does not have: detection goes on, offscreen here.
        Refusal{"NoSuchName",
                "",
                {},
                {"SCHNITT_DISPLAY=nonsense"},
                0,
                "",
                "schnitt: SCHNITT_DISPLAY=nonsense names no display; use window, terminal or "
                "offscreen \\(detecting instead\\)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
