// Test helpers for the plot channel: a temporary folder, reading files back, and a child process
// that runs a piece of the system with its standard input and output on pipes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/runtime.h"
#include "plot/plot.h"
#include "tests/support/child.h"

namespace plottertest {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::uintmax_t fileSize(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// A fresh folder under /tmp, removed again at the end, and a clean plot state around each test.
class ChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    plotState = PlotState{};
    char pattern[] = "/tmp/schnitt-plot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    plotState = PlotState{};
    unsetenv("SCHNITT_LPT1");
    unsetenv("SCHNITT_COM1");
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
};

using testsupport::ChildResult;

// Runs body in a child process after the run-time start-up, standard input fed from `input`.
inline ChildResult runInChild(const std::function<void()>& body, std::string_view input = {}) {
  return testsupport::runInChild(
      [&] {
        runtimeStart();
        body();
      },
      input);
}

}  // namespace plottertest
