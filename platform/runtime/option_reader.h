// The command line, read by GNU's rules from a table of options that each floor fills with its own:
// the reader knows how options are written, never what one of them means.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/numbers/real.h"

// One option: its names, the form of its value, its help and what it does with its value.
struct OptionInfo {
  const char* name;   // "--help"; a short form, if any, in `alias`
  const char* alias;  // "-h" or nullptr
  const char* value;  // "PX,PY,DX,DY", "[=PATH]" for an optional value, nullptr for none
  std::string text;   // what it does and its default, in lines joined by '\n'
  // Takes the value as given (empty, with `hasValue` false, where none was): "" when it is sound,
  // else the one line that says what is wrong with it.
  std::function<std::string(const OptionInfo& self, std::string_view value, bool hasValue)> take;
};

// The options of a program, in the order --help lists them.
using OptionTable = std::vector<OptionInfo>;

// Each option given, by its full name, with its value as typed ("" for none), in the order given.
using GivenOptions = std::vector<std::pair<std::string, std::string>>;

// Reads the arguments (without the program's name) and hands each option's value to its `take`, in
// the order given. A long option may be shortened to any beginning that names it alone; its value
// follows after '=' or as the next argument, whatever that looks like ("--name -4"); "--"
// ends the options. Returns "" for a sound command line, else the one line that says what is wrong:
// an unknown or ambiguous option, a missing value, an option given twice, any argument that is no
// option (the program takes none), or the first complaint of a `take`. Fills `given` as it goes.
std::string readOptions(const OptionTable& table, const std::vector<std::string_view>& args,
                        GivenOptions& given);

// The options' part of --help: each option with its value form, then its text in a column.
std::string optionsHelp(const OptionTable& table);

// --help and --version: the first of the two given decides which the program answers.
void addStandardOptions(OptionTable& table, bool& help, bool& version);

// The start of every complaint about an option's value: the option and the value as given.
std::string aboutValue(const OptionInfo& option, std::string_view value);

// Reads a value of comma-separated decimals, one for each name of the option's value form
// ("PX,PY,DX,DY": four) into `out`: "" or what is wrong with the value.
std::string readNumberList(const OptionInfo& option, std::string_view value, Real* out);

// The line after every complaint about the command line.
extern const char* const tryHelpLine;

// The end of a run whose command line is wrong: the complaint as one line on standard error, then
// the line that points to --help, and status 2.
[[noreturn]] void refuseCommandLine(const std::string& why);

// Writes the answer to --help or --version on standard output and ends the run: status 0 when it
// was written, else one line on standard error and status 1. A closed standard output counts as
// /dev/null, as it does for the run.
[[noreturn]] void answerAndEnd(const char* option, std::string_view text);
