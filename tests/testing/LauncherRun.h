// Runs of the real launcher, build/Tavelin Zelvat, on a temporary
// installation: a server drive S: holding the installation folder
// S:\Tavelin\ with the launcher, and a local drive L: for the cache. The
// programs are copies of build/tests/tavelin-recording-program, which records
// how it was started and answers the launch handshake.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "testing/TempDir.h"

namespace testing_support {

/// One start of the recording program, as it recorded it.
struct RecordedStart {
  long long timeNs = 0;  // steady clock at the program's start
  std::string pid;
  std::string exe;  // host path of the executable
  std::string cwd;  // host path of its current folder
  std::vector<std::string> args;
  std::vector<std::string> env;  // "QT_PLUGIN_PATH=..." when the program had it
  std::string answer;  // "sent", "failed", "skipped"; empty until recorded
};

/// The starts in a record file, in the order written, each with the answer
/// recorded for its process. Empty when the file is missing.
std::vector<RecordedStart> ReadRecord(const std::string& hostPath);

/// Host path of a program of the build folder ("Tavelin Zelvat",
/// "tests/tavelin-recording-program", ...).
std::string BuildProgram(const std::string& relative);

class LauncherInstallation {
 public:
  /// Copies the launcher at `launcher` (host path; by default the one of
  /// the build folder) into the installation folder. Needs a running
  /// QCoreApplication (see EnsureCoreApplication).
  explicit LauncherInstallation(const std::string& launcher = BuildProgram("Tavelin Zelvat"));
  /// Kills launchers that still run and every process running an
  /// executable from the temporary folder; removes the folder.
  ~LauncherInstallation();

  /// Host path below the installation folder S:\Tavelin\.
  std::string Install(const std::string& relative = "") const;
  /// Host path of the cache folder L:\Tavelin Zelvat Cache\.
  std::string CacheFolder() const;
  /// Host path of the record file that the started programs write.
  std::string RecordFile() const { return root_.host("record.txt"); }
  /// The value of TAVELIN_DRIVES for the launcher.
  std::string Drives() const;
  /// The launcher's path in Windows form, as /STARTEXE: names it.
  static std::string LauncherWindowsPath() { return "S:\\Tavelin\\Tavelin Zelvat"; }

  /// Copies the recording program to `relative` below the installation
  /// folder and embeds the file version `version` with
  /// build/tavelin-versioninfo. False when either step fails.
  bool AddProgram(const std::string& relative, const std::string& version);
  /// Writes "Tavelin Zelvat.ini" beside the launcher: a central server
  /// installation with the cache switched on and its base folder L:\, or
  /// with the cache off.
  void WriteSettings(bool cacheOn) const;

  /// Starts the launcher from the installation folder with `arguments`,
  /// headless, with the drive map and the record file; `environment`
  /// entries "NAME=VALUE" are added. The installation owns the process.
  QProcess& Start(const QStringList& arguments = {}, const QStringList& environment = {});
  /// Waits at most `ms` for the process to end; true when it ended normally.
  static bool WaitForEnd(QProcess& launcher, int ms);
  /// What the launchers started so far wrote to standard error.
  std::string ErrorOutput() const;
  /// The starts recorded so far.
  std::vector<RecordedStart> Starts() const { return ReadRecord(RecordFile()); }
  /// Waits at most `ms` until `count` starts are recorded, each with its
  /// answer; true when they are.
  bool WaitForStarts(size_t count, int ms) const;

  const TempDir& root() const { return root_; }

 private:
  TempDir root_;
  std::vector<std::unique_ptr<QProcess>> launchers_;
};

/// Creates the process's QCoreApplication once, when none exists.
void EnsureCoreApplication();

/// How a program run by a test ended: its exit code (-1 when it crashed)
/// and what it printed.
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

/// Runs `program` with `arguments` in `environment` and waits for its end;
/// a test failure when it has not ended after 60 s.
ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment);

/// Every file below `top` (relative path with "/" → content), leaving out
/// the names in `skip` at the top.
std::vector<std::pair<std::string, std::string>> TreeContents(
    const std::string& top, const std::vector<std::string>& skip = {});

}  // namespace testing_support
