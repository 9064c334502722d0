// tavelin-sync SOURCE TARGET: mirrors the folder SOURCE into TARGET exactly
// as the launcher's cache update does, with the protocol file in TARGET, and
// without a window. Administrators fill a cache ahead of time with it.
//
// Prints the summary block of the protocol. Exit code 0 when every file was
// copied, 1 when files are left over, 2 with a usage line on wrong arguments.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "app/cSyncFiles.h"
#include "platform/pathmap.h"
#include "support/uFiles.h"

namespace {

const char* const kUsage = "Aufruf: tavelin-sync QUELLORDNER ZIELORDNER\n";

// No window: captions and the message pump have nowhere to go, and the one
// error of a run is written to the error output instead of a box.
class ConsoleProgress : public SyncProgress {
 public:
  void SetCaption(const std::string&) override {}
  void ProcessMessages() override {}
  void ShowError(const std::string& text, uint32_t, const std::string& caption) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
};

int WrongArguments(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "tavelin-sync: %s\n", message.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// A path given on the command line, made absolute against the current
// folder.
std::string Absolute(const char* hostPath) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(hostPath, error);
  if (error) return {};
  std::string path = absolute.lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Whether one folder is the other or lies inside it. A target holding the
// source would lose the source to the removal of surplus entries; a target
// inside the source would be mirrored into itself. The test looks at the
// folders the run will use: the host paths of the Windows forms.
bool Nested(const std::string& source, const std::string& target) {
  const auto canonical = [](const std::string& windowsPath) {
    const std::optional<std::string> host = platform::ToHostPath(windowsPath);
    if (!host) return std::string();
    std::error_code error;
    std::string text = std::filesystem::weakly_canonical(*host, error).string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
  };
  const std::string sourceHost = canonical(source);
  const std::string targetHost = canonical(target);
  // A path that cannot be given back is the empty text, which lies inside
  // everything: the run is refused.
  return sourceHost.rfind(targetHost, 0) == 0 || targetHost.rfind(sourceHost, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || !*argv[1] || !*argv[2]) return WrongArguments("");
  for (const char* argument : {argv[1], argv[2]})
    if (Absolute(argument).find('\\') != std::string::npos)
      return WrongArguments("Pfad mit \\ in einem Namen hat keine Windows-Form: " +
                            std::string(argument));
  const std::string source = platform::ToWindowsPath(Absolute(argv[1]));
  const std::string target = platform::ToWindowsPath(Absolute(argv[2]));
  if (source.empty() || target.empty())
    return WrongArguments("Pfad liegt auf keinem Laufwerk (TAVELIN_DRIVES)");
  if (!FolderExists(source)) return WrongArguments("Quellordner fehlt: " + std::string(argv[1]));
  if (Nested(source, target))
    return WrongArguments("Quell- und Zielordner liegen ineinander");
  try {
    if (!FolderExists(target) && !CreateFolder(target))
      return WrongArguments("Zielordner kann nicht angelegt werden: " + std::string(argv[2]));
  } catch (const std::exception& e) {
    return WrongArguments(e.what());
  }

  ConsoleProgress progress;
  cSyncFiles sync;
  sync.Reset(&progress);
  bool ok = false;
  try {
    ok = sync.Synchronize(source, target, true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavelin-sync: %s\n", e.what());
    return 1;
  }
  for (const std::string& line : sync.GetSummaryLines()) std::printf("%s\n", line.c_str());
  return ok ? 0 : 1;
}
