/*
 * Checks how command lines are split into options and operands and how a lone help or version
 * request is answered. A table of cases runs through one parameterised test, which compares the
 * four parts of each result with the expected ones. A separate test calls the function that prints
 * the answer itself, and compares both its return value and its output.
 */
#include "tools/cli/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cli::CommandLine;
using Request = CommandLine::Request;

// On a wrong line the options and operands are expected empty, even after valid arguments: "a"
// "--lang" keeps no operand and "-nx" no --dry-run. A help request keeps what came before it, as
// "a" "-h" shows.
struct Case {
  std::vector<std::string> arguments;
  Request request;
  std::vector<std::string> options;   // "name=value" in order
  std::vector<std::string> operands;
  std::string problem;
};

class ReadCommandLineTable : public testing::TestWithParam<Case> {};

TEST_P(ReadCommandLineTable, Reads) {
  const Case& c = GetParam();
  // Each entry gives the name, whether a value follows and, for some, a short letter. Help and
  // version are not listed, so the reader must know them by itself.
  const CommandLine line =
      cli::ReadCommandLine(c.arguments, {{"--dry-run", false, 'n'},
                                         {"--quiet", false, 'q'},
                                         {"--lang", true},
                                         {"--string", true}});
  std::string call;
  for (const std::string& argument : c.arguments) call += "[" + argument + "]";
  EXPECT_EQ(line.request, c.request) << call;
  std::vector<std::string> options;
  // An option without a value comes out as "--dry-run=", in the same form as "--lang=" with an
  // empty value.
  for (const cli::Option& option : line.options) options.push_back(option.name + "=" + option.value);
  EXPECT_EQ(options, c.options) << call;
  EXPECT_EQ(line.operands, c.operands) << call;
  EXPECT_EQ(line.problem, c.problem) << call;
}

// The first argument that settles the request wins: "--version" "--help" is a version request,
// "--bogus" "--help" is wrong, and "a" "-h" "--bogus" is help with no problem reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCommandLineTable,
    testing::Values(
        Case{{}, Request::kRun, {}, {}, ""},
        Case{{"a", "b"}, Request::kRun, {}, {"a", "b"}, ""},
        // Options before, between and after the operands, in the order given.
        Case{{"--dry-run", "a", "--string", "x=1", "b", "--lang=0409", "--string", "y"},
             Request::kRun, {"--dry-run=", "--string=x=1", "--lang=0409", "--string=y"}, {"a", "b"},
             ""},
        // A value may begin with a dash; "-" and "" are operands.
        Case{{"--lang", "--dry-run", "-", ""}, Request::kRun, {"--lang=--dry-run"}, {"-", ""}, ""},
        Case{{"--", "--dry-run", "-h"}, Request::kRun, {}, {"--dry-run", "-h"}, ""},
        Case{{"--help"}, Request::kHelp, {}, {}, ""},
        Case{{"a", "-h", "--bogus"}, Request::kHelp, {}, {"a"}, ""},
        Case{{"--version", "--help"}, Request::kVersion, {}, {}, ""},
        Case{{"--bogus", "--help"}, Request::kWrong, {}, {}, "unknown option --bogus"},
        Case{{"--dry"}, Request::kWrong, {}, {}, "unknown option --dry"},
        // Short forms of options without a value, alone or together.
        Case{{"-n", "a", "-q"}, Request::kRun, {"--dry-run=", "--quiet="}, {"a"}, ""},
        Case{{"-qn"}, Request::kRun, {"--quiet=", "--dry-run="}, {}, ""},
        Case{{"-x"}, Request::kWrong, {}, {}, "unknown option -x"},
        Case{{"-nx"}, Request::kWrong, {}, {}, "unknown option -nx"},
        Case{{"-1"}, Request::kWrong, {}, {}, "unknown option -1"},
        Case{{"-n=yes"}, Request::kWrong, {}, {}, "unknown option -n=yes"},
        Case{{"--help=yes"}, Request::kWrong, {}, {}, "unknown option --help"},
        Case{{"--dry-run=yes"}, Request::kWrong, {}, {}, "--dry-run takes no value"},
        Case{{"a", "--lang"}, Request::kWrong, {}, {}, "--lang needs a value"},
        Case{{"--lang="}, Request::kRun, {"--lang="}, {}, ""}));

TEST(AnswerSoleRequest, OnlyASoleOptionIsAnswered) {
  const cli::Tool tool{"demo", "Usage: demo\n"};
  // No answer is expected when a request has company on either side, nor for an empty line, an
  // unknown option, an operand or a bare "--".
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {"--help", "/HWND:1"}, {"/HWND:1", "--version"}, {"--bogus"}, {"x"}, {"--"}})
    EXPECT_EQ(cli::AnswerSoleRequest(tool, arguments), std::nullopt) << arguments.size();
  // One capture spans both calls, so the comparison below also proves their order and that nothing
  // else was printed.
  testing::internal::CaptureStdout();
  EXPECT_EQ(cli::AnswerSoleRequest(tool, {"--version"}), 0);
  EXPECT_EQ(cli::AnswerSoleRequest(tool, {"-h"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("demo ") + cli::Version() + "\nUsage: demo\n");
}

}  // namespace
