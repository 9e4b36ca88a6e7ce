// The JSON schema of --json (docs/schnitt.schema.json), held against what a test's run printed.
#pragma once

#include <string>

namespace testsupport {

// "" when `text` is JSON objects, one a line (one for --json, one a scene for --batch), that the
// schema accepts, else why not (what Python's jsonschema says, or that it is missing).
std::string jsonSchemaProblem(const std::string& text);

}  // namespace testsupport
