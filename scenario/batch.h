// Many scenes in one run: one scene's options a line on standard input, one JSON answer a line on
// standard output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/option_reader.h"
#include "scenario/scenario.h"

// The answer to one line of the batch, ended by a newline: the JSON that --json writes for a run
// of the line's options; for a refused line {"error":{"refused": the message}}; for a scene whose
// run ends in a run-time error the object that run's --json writes (errorJson). `refused`
// is set for a refused line.
std::string batchAnswer(std::string_view line, bool& refused);
// The same written at the end of `out`.
void appendBatchAnswer(std::string& out, std::string_view line, bool& refused);

// "" when the command line can run a batch, else the line that says why not: the lines give the
// scenes, and the batch takes no other option.
std::string batchProblem(const GivenOptions& given);

// The whole batch: every line of standard input answered in order on standard output, nothing
// drawn and no screen opened; the answers of lines read so far are written before each read that
// may wait. Returns the exit status: 0 when every line was a scene, 2 when some line was refused,
// 1 (after one line on standard error) when standard output could not be written.
int runBatch();
