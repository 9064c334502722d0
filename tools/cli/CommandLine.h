// The command line of the tools that ship with the launcher, read the same
// way by each: options begin with "--" and may stand before, between or
// after the operands ("--name VALUE" or "--name=VALUE"), an option without
// a value may have a short form of one letter ("-n", several at once as
// "-nq"), "--" ends them;
// "--help" (also "-h") and "--version" are answered on the standard output;
// a wrong call gets one line and a hint to --help on the error output.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitWrongCall = 2;

/// A tool: the name it is called by and the text --help prints (usage,
/// options, exit status, an example), ending with a line end.
struct Tool {
  const char* name;
  const char* help;
};

/// An option a tool takes besides --help and --version.
struct OptionSpec {
  const char* name;  // with its dashes: "--dry-run"
  bool takesValue;
  char shortName = 0;  // the letter of a short form ('n' for "-n"); only
                       // for an option without a value
};

/// One option as given; the value is empty for an option without one.
struct Option {
  std::string name;
  std::string value;
};

/// A command line as read.
struct CommandLine {
  enum class Request { kRun, kHelp, kVersion, kWrong };
  Request request = Request::kRun;
  std::vector<Option> options;        // in the order given
  std::vector<std::string> operands;  // in the order given
  std::string problem;                // with kWrong: what is wrong, in one line

  /// Whether the option `name` was given.
  bool Has(std::string_view name) const;
};

/// Reads the arguments (without the program name). "--help", "-h" and
/// "--version" end the reading with their request. Short forms are
/// recorded under the option's long name. An option that is not in
/// `options`, an option without its value, a value given to an option that
/// takes none, and any other argument of "-" and a letter or more give
/// kWrong with the problem. "-" alone is an operand, as is everything after
/// "--".
CommandLine ReadCommandLine(const std::vector<std::string>& arguments,
                            std::initializer_list<OptionSpec> options = {});

/// The version of the tools, the project's version ("2026.12.1.0").
const char* Version();

/// Answers the requests that end a tool at once: --help prints the help
/// text on the standard output and gives 0, --version prints "NAME VERSION"
/// there and gives 0, a wrong call is answered by WrongCall and gives 2.
/// nullopt for kRun: the tool goes on.
std::optional<int> AnswerRequest(const Tool& tool, const CommandLine& line);

/// For programs whose arguments are all their own: answers --help, -h or
/// --version as AnswerRequest does when it is the one and only argument;
/// nullopt otherwise.
std::optional<int> AnswerSoleRequest(const Tool& tool, const std::vector<std::string>& arguments);

/// Prints "NAME: PROBLEM" and "Try 'NAME --help' for more information." on
/// the error output. Returns 2, the exit code of a wrong call.
int WrongCall(const Tool& tool, const std::string& problem);

}  // namespace cli
