// Python's jsonschema (Debian's python3-jsonschema) checks the program's JSON against its schema.
#include "tests/support/json_schema.h"

#include <fstream>

#include "tests/support/child.h"
#include "tests/support/tempdir.h"

namespace testsupport {

namespace {

// The exit status is the verdict: 0 when each line passes, 1 otherwise. sys.exit with a string
// prints it to standard error and also gives 1. Messages are cut to 300 characters because
// jsonschema quotes the offending value in them.
const char* const check = R"(
import json, sys
try:
    import jsonschema
except ImportError:
    sys.exit("python3-jsonschema is not installed: tools/setup.sh test installs it")
schema = json.load(open(sys.argv[1]))
jsonschema.Draft7Validator.check_schema(schema)
validator = jsonschema.Draft7Validator(schema)
bad = 0
for number, line in enumerate(open(sys.argv[2]), 1):
    for e in validator.iter_errors(json.loads(line)):
        bad += 1
        print("line %d: %s: %s" % (number, "/".join(str(p) for p in e.absolute_path), e.message[:300]))
sys.exit(1 if bad else 0)
)";

}  // namespace

std::string jsonSchemaProblem(const std::string& text) {
  // Without this check an empty text would pass, since the script would loop over no lines and
  // exit with 0.
  if (text.empty() || text.back() != '\n')
    return "not lines of JSON: " + text;
  const std::string python = findExecutable("python3");
  if (python.empty())
    return "python3 is not installed: tools/setup.sh test installs it";
  // The stream below is a temporary in its own statement, so the file is flushed and closed before
  // Python opens it.
  TempDir dir;
  { std::ofstream(dir.file("answer.json")) << text; }
  // With -c, sys.argv[0] is "-c" itself, so the schema is argv[1] and the answer argv[2].
  const Outcome checked =
      run({python,
           {"-c", check, std::string(SCHNITT_SOURCE_DIR) + "/docs/schnitt.schema.json",
            dir.file("answer.json")},
           cleanEnvironment()});
  // A run killed at its deadline has status -1 and so counts as a problem too.
  if (checked.status == 0)
    return "";
  return checked.out + checked.err + "in: " + text;
}

}  // namespace testsupport
