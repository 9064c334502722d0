// A process starter for tests that records every start instead of starting.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace testing_support {

/// Installed as the process starter while the object lives. Every
/// ShellExecute call is recorded and answered with result() (kSeSuccess
/// unless SetResult changed it); nothing is started. StartedProgramExit
/// answers what SetExit gave (std::nullopt, a running program, until then).
class RecordingStarter : public platform::ProcessStarter {
 public:
  struct Call {
    std::string file;
    std::string parameters;
  };

  RecordingStarter() { previous_ = platform::SetProcessStarter(this); }
  ~RecordingStarter() override { platform::SetProcessStarter(previous_); }
  RecordingStarter(const RecordingStarter&) = delete;
  RecordingStarter& operator=(const RecordingStarter&) = delete;

  int ShellExecute(const std::string& file, const std::string& parameters) override {
    calls_.push_back({file, parameters});
    return result_;
  }

  std::optional<platform::ProgramExit> StartedProgramExit() override { return exit_; }

  const std::vector<Call>& calls() const { return calls_; }
  int result() const { return result_; }
  void SetResult(int result) { result_ = result; }
  void SetExit(std::optional<platform::ProgramExit> exit) { exit_ = exit; }

 private:
  platform::ProcessStarter* previous_;
  std::vector<Call> calls_;
  int result_ = platform::kSeSuccess;
  std::optional<platform::ProgramExit> exit_;
};

}  // namespace testing_support
