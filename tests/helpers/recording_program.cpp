// tavelin-recording-program: the application program in end-to-end tests
// and benchmarks. It appends what it was started with to a record file and
// then answers the launch handshake, as a real program does once it is ready:
//
//   --- start
//   time_ns <steady clock at the program's start, in ns>
//   pid <process id>
//   exe <its executable>
//   cwd <its current folder>
//   arg <one line per argument, in order>
//   --- end
//   answer <pid> sent|failed|skipped
//
// The record is written before the answer, so that it is complete once the
// launcher has ended. Environment:
//   TAVELIN_RECORD_FILE    the record file; default "record.txt" beside the program
//   TAVELIN_RECORD_ANSWER  "no": do not send the close message
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tavelin_client.h"

namespace {

namespace fs = std::filesystem;

fs::path RecordFile(const fs::path& exe) {
  const char* file = std::getenv("TAVELIN_RECORD_FILE");
  if (file && *file) return file;
  return exe.parent_path() / "record.txt";
}

void Append(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now().time_since_epoch();
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // /proc/self names the process itself.
  const std::string pid = fs::read_symlink("/proc/self", ec).string();
  std::vector<std::string> arguments(argv + 1, argv + argc);

  std::string record = "--- start\ntime_ns " +
                       std::to_string(std::chrono::nanoseconds(started).count()) + "\npid " + pid +
                       "\nexe " + exe.string() + "\ncwd " + fs::current_path(ec).string() + "\n";
  for (const std::string& argument : arguments) record += "arg " + argument + "\n";
  // Qt's plugin folders as the starter handed them on.
  if (const char* plugins = std::getenv("QT_PLUGIN_PATH")) record += "env QT_PLUGIN_PATH=" + std::string(plugins) + "\n";
  record += "--- end\n";
  const fs::path file = RecordFile(exe);
  Append(file, record);

  const char* answer = std::getenv("TAVELIN_RECORD_ANSWER");
  std::string outcome = "skipped";
  if (!answer || std::string(answer) != "no")
    outcome = tavelin_client::SendCloseMessage(arguments) ? "sent" : "failed";
  Append(file, "answer " + pid + " " + outcome + "\n");
  return 0;
}
