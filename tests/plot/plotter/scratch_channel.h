// Test set-up for the plot channel: a temporary folder and a clean plot state around each test,
// files read back, and a child process that runs a piece of the system after the run-time start.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/runtime.h"
#include "plot/plot.h"
#include "tests/support/child.h"
#include "tests/support/tempdir.h"

namespace plottertest {

using testsupport::readFile;

inline std::uintmax_t fileSize(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

class ChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    plotState = PlotState{};
    ASSERT_FALSE(temp_.path().empty());
  }
  void TearDown() override {
    plotState = PlotState{};
    unsetenv("SCHNITT_LPT1");
    unsetenv("SCHNITT_COM1");
  }

  testsupport::TempDir temp_{"schnitt-plot"};
  std::filesystem::path dir_ = temp_.path();
};

// Runs body in a child process after the run-time start-up, standard input holding `input` and
// then its end, standard output and error collected.
inline testsupport::Outcome runInChild(const std::function<void()>& body,
                                       std::string_view input = {}) {
  testsupport::Launch launch = testsupport::forked([&] {
    runtimeStart();
    body();
  });
  launch.input = std::string(input);
  return testsupport::run(launch);
}

}  // namespace plottertest
