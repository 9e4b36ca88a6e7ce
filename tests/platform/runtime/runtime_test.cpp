// The floating-point traps and the run-time error report, each in a child process.
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>

#include "platform/real.h"
#include "tests/support/child.h"

namespace {

using testsupport::ChildResult;
using testsupport::runInChild;

// Keeps the compiler from folding the faulting operation away.
Real opaque(Real x) {
  volatile Real v = x;
  return v;
}

__attribute__((noinline)) void divideByZero() {
  Real r = opaque(1) / opaque(0);
  fpuWait();
  opaque(r);
}

__attribute__((noinline)) void overflow() {
  Real r = opaque(1e4000L) * opaque(1e4000L);
  fpuWait();
  opaque(r);
}

__attribute__((noinline)) void invalidOperation() {
  Real r = opaque(0) / opaque(0);
  fpuWait();
  opaque(r);
}

__attribute__((noinline)) void failingCheck() {
  runError(3);
}

// The function that addr2line names for a report's location in this test program.
std::string functionAt(const std::string& report) {
  std::smatch m;
  static const std::regex location("at ([0-9A-F]{4}):([0-9A-F]{4})\\.");
  if (!std::regex_search(report, m, location))
    return "";
  std::string command = "addr2line -f -e /proc/" + std::to_string(getpid()) + "/exe 0x" +
                        m[1].str() + m[2].str() + " 2>/dev/null";
  std::string name;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[512];
    if (fgets(line, sizeof line, p))
      name = line;
    pclose(p);
  }
  return name;
}

struct TrapCase {
  const char* name;
  void (*fault)();
  int code;
};

class RuntimeTrap : public testing::TestWithParam<TrapCase> {};

TEST_P(RuntimeTrap, EndsTheRunWithTheExactReportAtTheFaultingCode) {
  const TrapCase& c = GetParam();
  ChildResult child = runInChild([&] {
    runtimeStart();
    c.fault();
  });
  char expected[64];
  std::snprintf(expected, sizeof expected, "^Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$",
                c.code);
  EXPECT_EQ(child.status, c.code);
  EXPECT_TRUE(std::regex_match(child.output, std::regex(expected))) << child.output;
  // The location names the function with the faulting instruction (for a trap: not the place
  // where the pending fault was noticed, nor the handler).
  EXPECT_NE(functionAt(child.output).find(c.name), std::string::npos)
      << child.output << " -> " << functionAt(child.output);
}

INSTANTIATE_TEST_SUITE_P(Codes, RuntimeTrap,
                         testing::Values(TrapCase{"divideByZero", divideByZero, 200},
                                         TrapCase{"overflow", overflow, 205},
                                         TrapCase{"invalidOperation", invalidOperation, 207},
                                         TrapCase{"failingCheck", failingCheck, 3}),
                         [](const testing::TestParamInfo<TrapCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Runtime, StopHooksRunNewestFirstOnEveryEnd) {
  auto body = [](void (*end)()) {
    runtimeStart();
    runtimeOnStop([] { std::fputs("first\n", stdout), std::fflush(stdout); });
    runtimeOnStop([] { std::fputs("second\n", stdout), std::fflush(stdout); });
    end();
  };
  EXPECT_EQ(runInChild([&] { body([] { runHalt(1); }); }).output, "second\nfirst\n");
  EXPECT_EQ(runInChild([&] { body([] { std::exit(0); }); }).output, "second\nfirst\n");
  ChildResult failed = runInChild([&] { body([] { runError(101); }); });
  EXPECT_EQ(failed.status, 101);
  EXPECT_EQ(failed.output.substr(0, 13), "second\nfirst\n");
}

TEST(Runtime, CircleArithmeticRaisesNoTrap) {
  ChildResult child = runInChild([] {
    runtimeStart();
    const Real step = 6.283185307179586476925286766559L / 80;
    Real sum = 0;
    for (int i = 0; i <= 80; ++i) {
      const Real t = (i * step) + 0;
      sum = sum + std::cos(t) * 10 + std::sin(t) * 10 + std::sqrt(t);
    }
    fpuWait();
    opaque(sum);
    std::exit(0);
  });
  EXPECT_EQ(child.status, 0) << child.output;
}

TEST(Runtime, LocationIsTheOffsetIntoTheExecutable) {
  const std::string location = runtimeLocation(reinterpret_cast<const void*>(&failingCheck));
  EXPECT_NE(functionAt("at " + location + ".").find("failingCheck"), std::string::npos) << location;
}

}  // namespace
