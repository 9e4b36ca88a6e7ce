// The command line read by GNU's rules from the table of options the floors fill in.
#include "platform/runtime/option_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/numbers/decimal.h"
#include "platform/runtime/runtime.h"

// Each step reports through a string: empty means sound, anything else is the finished complaint
// and ends the reading at once. Arguments are matched to entries of the option table, and an
// entry's own callback judges its value, using the list reader and the value prefix below where it
// needs them. Parsing itself prints nothing and leaves the process running; only the last two
// functions write to a standard stream and exit.
const char* const tryHelpLine = "Try 'schnitt --help' for more information.";

namespace {

// A form such as "[=PATH]" marks an optional value, which can arrive only after '='. The argument
// that follows is then left to be read as an option of its own.
bool takesValue(const OptionInfo& option) {
  return option.value != nullptr && option.value[0] != '[';
}

// Gives at least one part, and keeps empty ones: "1,,2" yields "1", "" and "2", and empty text
// yields one empty part. The parts are views, so the text behind them must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos)
      return parts;
    text.remove_prefix(at + 1);
  }
}

std::string unknown(std::string_view arg) {
  return "unknown argument '" + shownValue(arg) + "'";
}

// The option a name stands for: the one of that name or short form, else the one long option it
// begins. Null with `why` filled when there is none, or more than one.
const OptionInfo* findOption(const OptionTable& table, std::string_view name, std::string& why) {
  // Exact names go first, so an option whose whole name also begins a longer one can still be
  // chosen.
  for (const OptionInfo& option : table) {
    if (name == option.name || (option.alias != nullptr && name == option.alias))
      return &option;
  }
  std::vector<const OptionInfo*> begun;
  // The length test matters for an argument like "--=x", whose name is a bare "--" and would
  // otherwise begin every long option.
  if (name.starts_with("--") && name.size() > 2) {
    for (const OptionInfo& option : table) {
      if (std::string_view(option.name).starts_with(name))
        begun.push_back(&option);
    }
  }
  if (begun.size() == 1)
    return begun.front();
  if (begun.empty())
    return nullptr;
  why = "'" + shownValue(name) + "' is ambiguous; it could be ";
  // Three candidates read "--a, --b or --c".
  for (std::size_t i = 0; i < begun.size(); ++i)
    why += std::string(i == 0 ? "" : i + 1 == begun.size() ? " or " : ", ") + begun[i]->name;
  return nullptr;
}

}  // namespace

std::string readOptions(const OptionTable& table, const std::vector<std::string_view>& args,
                        GivenOptions& given) {
  std::vector<const OptionInfo*> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The program takes no arguments besides its options, so whatever follows "--" is refused.
    if (arg == "--") {
      if (i + 1 < args.size())
        return unknown(args[i + 1]);
      break;
    }
    std::string_view name = arg;
    std::string_view value;
    bool hasValue = false;
    if (arg.starts_with("--")) {
      // Only the first '=' separates, so "--name=a=b" has the value "a=b". A short form is not
      // split: "-h=x" is looked up whole.
      if (const std::size_t at = arg.find('='); at != std::string_view::npos) {
        name = arg.substr(0, at);
        value = arg.substr(at + 1);
        hasValue = true;
      }
    }
    std::string why;
    const OptionInfo* option = findOption(table, name, why);
    // Only an ambiguous name fills the reason; a name that matches nothing falls through to the
    // unknown argument below.
    if (!why.empty())
      return why;
    // A value for an option that takes none makes the whole argument unknown.
    if (option == nullptr || (hasValue && option->value == nullptr))
      return unknown(arg);
    if (takesValue(*option) && !hasValue) {
      if (i + 1 >= args.size())
        return std::string(option->name) + ": no value; give " + option->value;
      // Advancing the index consumes the value, so the loop does not read it again as an option.
      value = args[++i];
      hasValue = true;
    }
    // Compares table entries rather than spelling, so "-h" and "--help" count as the same option.
    // It runs before the callback, which therefore never sees a second value. The pointers lead
    // into the table, so no callback may add to it.
    for (const OptionInfo* before : seen) {
      if (before == option)
        return (hasValue ? aboutValue(*option, value) : std::string(option->name) + ": ") +
               "given twice; give it once";
    }
    seen.push_back(option);
    // Recorded before the callback judges it, so a refused value is also in the list.
    given.emplace_back(option->name, std::string(value));
    if (std::string wrong = option->take(*option, value, hasValue); !wrong.empty())
      return wrong;
  }
  return "";
}

std::string optionsHelp(const OptionTable& table) {
  constexpr std::size_t column = 24;  // where the descriptions start
  std::string text;
  for (const OptionInfo& option : table) {
    std::string left =
        option.alias != nullptr ? std::string("  ") + option.alias + ", " : std::string("      ");
    left += option.name;
    if (option.value != nullptr)
      left += (option.value[0] == '[' ? "" : " ") + std::string(option.value);
    // Keeps at least two spaces before the description: 22 characters still fit, 23 move it to the
    // next line. "  -h, --help" has 12 and gets 12 spaces.
    if (left.size() + 2 > column)
      left += "\n" + std::string(column, ' ');
    else
      left += std::string(column - left.size(), ' ');
    text += left;
    bool first = true;
    for (std::string_view piece : split(option.text, '\n')) {
      if (!first)
        text += std::string(column, ' ');
      text += piece;
      text += '\n';
      first = false;
    }
  }
  return text;
}

// The callbacks hold references to both flags, which must outlive the table and start false: once
// either is set, neither callback changes anything.
void addStandardOptions(OptionTable& table, bool& help, bool& version) {
  auto first = [&help, &version](bool& which) {
    return [&help, &version, &which](const OptionInfo&, std::string_view, bool) {
      if (!help && !version)
        which = true;
      return std::string();
    };
  };
  table.push_back({"--help", "-h", nullptr, "print this text and exit", first(help)});
  table.push_back({"--version", nullptr, nullptr,
                   "print the name, the version, the copyright and the licence, and\nexit",
                   first(version)});
}

std::string aboutValue(const OptionInfo& option, std::string_view value) {
  return std::string(option.name) + " '" + shownValue(value) + "': ";
}

// The option needs a value form, and `out` room for one number per name in it. After a complaint
// `out` may be partly filled. For "PX,PY,DX,DY", the value "1,2,3" is refused as 3 numbers where 4
// are needed.
std::string readNumberList(const OptionInfo& option, std::string_view value, Real* out) {
  const std::vector<std::string_view> names = split(option.value, ',');
  // Tested before splitting, because empty text would count as one part and pass the count check
  // of a form with a single name.
  if (value.empty())
    return aboutValue(option, value) + "no value; give " + option.value;
  const std::vector<std::string_view> parts = split(value, ',');
  if (parts.size() != names.size())
    return aboutValue(option, value) + std::to_string(parts.size()) +
           (parts.size() == 1 ? " number" : " numbers") + " where " + option.value + " needs " +
           std::to_string(names.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Named only for a message: a value read well costs no text.
    const auto which = [&] { return std::string(names[i]) + " '" + shownValue(parts[i]) + "'"; };
    switch (realFromDecimal(parts[i], out[i])) {
      case DecimalRead::value:
        break;
      case DecimalRead::notDecimal:
        return aboutValue(option, value) + (parts[i].empty() ? std::string(names[i]) + " is empty"
                                                             : which() + " is not a number");
      case DecimalRead::notFinite:
        return aboutValue(option, value) + which() + " is not a finite number";
      case DecimalRead::tooLarge:
        return aboutValue(option, value) + which() + " is beyond the range of the extended real";
    }
  }
  return "";
}

void refuseCommandLine(const std::string& why) {
  warnUser(why);
  const std::string line = std::string(tryHelpLine) + "\n";
  ::writeAll(STDERR_FILENO, line.data(), line.size());
  std::exit(2);
}

void answerAndEnd(const char* option, std::string_view text) {
  const int failed = ::writeAll(STDOUT_FILENO, text.data(), text.size());
  // F_GETFD fails on a closed descriptor, which is how a closed output is told from a failed write
  // and still ends with status 0.
  if (failed != 0 && ::fcntl(STDOUT_FILENO, F_GETFD) != -1) {
    warnUser(std::string(option) +
             ": standard output could not be written: " + std::strerror(failed));
    std::exit(1);
  }
  std::exit(0);
}
