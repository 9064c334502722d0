/*
 * Reads an argument list in one pass from left to right into a CommandLine, then turns its request
 * into output and an exit code. ReadCommandLine prints nothing; a help or version request or the
 * first fault ends its pass. AnswerRequest prints the answer, or returns nullopt so that the tool
 * goes on.
 */
#include "tools/cli/CommandLine.h"

#include <cstdio>

namespace cli {
namespace {

const OptionSpec* FindOption(std::initializer_list<OptionSpec> options, std::string_view name) {
  for (const OptionSpec& option : options)
    if (name == option.name) return &option;
  return nullptr;
}

// An option that takes a value is passed over even if it has a letter, so that letter reads as
// unknown.
const OptionSpec* FindShortOption(std::initializer_list<OptionSpec> options, char letter) {
  for (const OptionSpec& option : options)
    if (option.shortName != 0 && option.shortName == letter && !option.takesValue) return &option;
  return nullptr;
}

CommandLine Wrong(std::string problem) {
  CommandLine line;
  line.request = CommandLine::Request::kWrong;
  line.problem = std::move(problem);
  return line;
}

}  // namespace

bool CommandLine::Has(std::string_view name) const {
  for (const Option& option : options)
    if (option.name == name) return true;
  return false;
}

CommandLine ReadCommandLine(const std::vector<std::string>& arguments,
                            std::initializer_list<OptionSpec> options) {
  CommandLine line;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // optionsEnded is tested first, so after "--" even "--help" or a second "--" is an operand.
    // Before it, "-5" is read as a short form, not as a number.
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      line.operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Faults further right go unnoticed, while one further left has already ended the reading. In
    // "-nh" the h is looked up like any other letter.
    if (argument == "--help" || argument == "-h") {
      line.request = CommandLine::Request::kHelp;
      return line;
    }
    if (argument == "--version") {
      line.request = CommandLine::Request::kVersion;
      return line;
    }
    // Short forms, one letter each, several in one argument.
    if (argument.rfind("--", 0) != 0) {
      std::vector<Option> given;
      for (size_t at = 1; at < argument.size(); ++at) {
        const OptionSpec* spec = FindShortOption(options, argument[at]);
        if (!spec) return Wrong("unknown option " + argument);
        given.push_back({spec->name, ""});
      }
      line.options.insert(line.options.end(), given.begin(), given.end());
      continue;
    }
    // Only the first "=" splits: "--name=a=b" gives the value "a=b". Without one, substr takes the
    // whole argument.
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const OptionSpec* spec = FindOption(options, name);
    if (!spec) return Wrong("unknown option " + name);
    if (!spec->takesValue) {
      if (equals != std::string::npos) return Wrong(name + " takes no value");
      line.options.push_back({name, ""});
    } else if (equals != std::string::npos) {
      line.options.push_back({name, argument.substr(equals + 1)});
    } else if (i + 1 < arguments.size()) {
      // Takes the next argument as it stands, even "--" or "--help", and moves i past it so that
      // it is not read again.
      line.options.push_back({name, arguments[++i]});
    } else {
      return Wrong(name + " needs a value");
    }
  }
  return line;
}

const char* Version() { return TAVELIN_VERSION; }

std::optional<int> AnswerRequest(const Tool& tool, const CommandLine& line) {
  switch (line.request) {
    case CommandLine::Request::kRun:
      return std::nullopt;
    case CommandLine::Request::kHelp:
      std::fputs(tool.help, stdout);
      return kExitSuccess;
    case CommandLine::Request::kVersion:
      std::printf("%s %s\n", tool.name, Version());
      return kExitSuccess;
    case CommandLine::Request::kWrong:
      break;
  }
  return WrongCall(tool, line.problem);
}

std::optional<int> AnswerSoleRequest(const Tool& tool, const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return std::nullopt;
  // Without an option list a sole "-n" gives kWrong, which becomes nullopt below: the program gets
  // the argument and no error is printed.
  const CommandLine line = ReadCommandLine(arguments);
  if (line.request != CommandLine::Request::kHelp && line.request != CommandLine::Request::kVersion)
    return std::nullopt;
  return AnswerRequest(tool, line);
}

int WrongCall(const Tool& tool, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool.name,
               problem.c_str(), tool.name);
  return kExitWrongCall;
}

}  // namespace cli
