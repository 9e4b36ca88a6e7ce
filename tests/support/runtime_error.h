// The report with which a run-time error ends the run, as the tests expect it on standard output.
#pragma once

#include <cstdio>
#include <regex>
#include <string>

namespace testsupport {

// The report of the error of that code, as a pattern (std::regex and GoogleTest's own regular
// expressions): "Runtime error NNN at SSSS:OOOO." and CR LF, the address in upper-case hexadecimal.
inline std::string runtimeErrorPattern(int code) {
  char pattern[64];
  std::snprintf(pattern, sizeof pattern, "^Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$",
                code);
  return pattern;
}

// Whether `text` is that report and nothing else.
inline bool isRuntimeErrorReport(const std::string& text, int code) {
  return std::regex_match(text, std::regex(runtimeErrorPattern(code)));
}

}  // namespace testsupport
