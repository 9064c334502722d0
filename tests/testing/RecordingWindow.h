// A window for the cache check and the update run that shows nothing and
// records what it is asked to do.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/mCacheUpdate.h"

namespace testing_support {

class RecordingWindow : public CacheWindow {
 public:
  /// Every call in order: "status:<text>", "caption:<text>", "pump",
  /// "cursor:busy", "cursor:default", "updating:true", "updating:false",
  /// "error:<text>".
  std::vector<std::string> events;
  /// The texts of every SetStatus call, in order.
  std::vector<std::string> statuses;
  /// The synchroniser's progress captions, in order.
  std::vector<std::string> captions;
  /// The files and bytes done, in order (not among the events).
  std::vector<TransferProgress> transfers;
  /// Whether files and bytes were reported outside an update run.
  bool transferOutsideRun = false;
  std::string status;
  bool busy = false;
  bool updating = false;
  /// Called after each SetStatus, with its text.
  std::function<void(const std::string&)> onStatus;

  void SetStatus(const std::string& text) override {
    status = text;
    statuses.push_back(text);
    events.push_back("status:" + text);
    if (onStatus) onStatus(text);
  }
  void SetBusyCursor(bool on) override {
    busy = on;
    events.push_back(on ? "cursor:busy" : "cursor:default");
  }
  void SetCacheUpdating(bool on) override {
    updating = on;
    events.push_back(on ? "updating:true" : "updating:false");
  }
  void SetCaption(const std::string& caption) override {
    captions.push_back(caption);
    events.push_back("caption:" + caption);
  }
  void ProcessMessages() override { events.push_back("pump"); }
  void SetTransfer(const TransferProgress& progress) override {
    transfers.push_back(progress);
    transferOutsideRun |= !updating;
  }
  void ShowError(const std::string& text, uint32_t, const std::string&) override {
    events.push_back("error:" + text);
  }
};

}  // namespace testing_support
