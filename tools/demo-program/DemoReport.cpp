/*
 * Gathers facts about the running process and lays them out as aligned text. CollectFacts does the
 * system calls and leaves a fact empty when it cannot be had; FormatReport works from the facts
 * alone and puts a placeholder for a missing version or missing arguments.
 */
#include "tools/demo-program/DemoReport.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/pathmap.h"
#include "platform/versionresource.h"

namespace demo {
namespace {

std::string VersionOf(const std::string& hostPath) {
  const std::optional<platform::VersionResource> resource =
      platform::ReadVersionResourceAtHostPath(hostPath);
  if (!resource) return {};
  const auto info = resource->FixedInfo();
  if (!info) return {};
  return std::to_string(info->fileVersionMS >> 16) + "." +
         std::to_string(info->fileVersionMS & 0xFFFF) + "." +
         std::to_string(info->fileVersionLS >> 16) + "." +
         std::to_string(info->fileVersionLS & 0xFFFF);
}

std::string Line(const std::string& label, const std::string& value) {
  std::string line = label + ":";
  // Values start in column 16 (counted from 0): "version:" has 8 characters and gets 8 blanks. A
  // label too long for that still gets one blank.
  line.resize(std::max<size_t>(line.size() + 1, 16), ' ');
  return line + value + "\n";
}

}  // namespace

DemoFacts CollectFacts(int argc, char** argv) {
  DemoFacts facts;
  std::error_code ec;
  // With an error_code a failure gives an empty path instead of an exception; the lines below test
  // for that and never read ec.
  facts.programFile = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  facts.programFileWin = facts.programFile.empty() ? "" : platform::ToWindowsPath(facts.programFile);
  facts.currentFolder = std::filesystem::current_path(ec).string();
  facts.version = facts.programFile.empty() ? "" : VersionOf(facts.programFile);
  for (int i = 1; i < argc && argv[i]; ++i) facts.arguments.emplace_back(argv[i]);
  return facts;
}

std::string JoinedCommandLine(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    // An empty first argument has already added its two quotes, so text is empty only before the
    // first argument and no separator gets lost.
    if (!text.empty()) text += ' ';
    const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    text += quote ? "\"" + argument + "\"" : argument;
  }
  return text;
}

std::string FormatReport(const DemoFacts& facts) {
  std::string report = Line("program file", facts.programFile);
  if (!facts.programFileWin.empty() && facts.programFileWin != facts.programFile)
    report += Line("Windows path", facts.programFileWin);
  report += Line("version", facts.version.empty() ? "(no version resource)" : facts.version);
  report += Line("current folder", facts.currentFolder);
  report += Line("command line", facts.arguments.empty() ? "(no arguments)"
                                                          : JoinedCommandLine(facts.arguments));
  for (size_t i = 0; i < facts.arguments.size(); ++i)
    report += Line("argument " + std::to_string(i + 1), facts.arguments[i]);
  return report;
}

}  // namespace demo
