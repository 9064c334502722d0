// A window of copies in flight: the copies run on worker threads, while
// their results, and every step handed in between them, are taken on the
// calling thread in the order they were handed in. What a caller records
// from them (protocol lines, counters, lists) therefore comes out exactly
// as in a run that copies one file after the other.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>

#include "platform/workers.h"

class cCopyWindow {
 public:
  /// Keeps up to `inFlight` copies running at once, and a few times as
  /// many handed in and waiting for their turn or to be taken; 1 (or less)
  /// runs each copy at once on the calling thread when it is handed in.
  explicit cCopyWindow(int inFlight);
  /// Waits for the copies in flight; results not taken by Finish are
  /// dropped.
  ~cCopyWindow();
  cCopyWindow(const cCopyWindow&) = delete;
  cCopyWindow& operator=(const cCopyWindow&) = delete;

  /// Starts `copy` (false or an exception count as failure) and hands its
  /// result to `done` on the calling thread, after everything handed in
  /// before. Waits for the oldest copy when the window is full.
  void Copy(std::function<bool()> copy, std::function<void(bool)> done);

  /// Runs `step` on the calling thread after everything handed in before:
  /// at once when nothing is waiting. `done` and `step` must not hand in
  /// anything themselves: what they record goes straight to its place.
  void Then(std::function<void()> step);

  /// Waits for every copy and takes everything handed in.
  void Finish();

 private:
  struct Item {
    std::future<bool> result;          // a copy's; not valid for a step
    std::function<void(bool)> done;
    std::function<void()> step;
  };
  // Takes the oldest item, waiting for its copy.
  void TakeOldest();
  // Takes the oldest items as long as they need no waiting.
  void TakeReady();

  const size_t inFlight_;
  const size_t handedIn_;  // copies handed in and not yet taken, at most
  size_t copies_ = 0;  // copies among the items
  std::deque<Item> items_;
  std::unique_ptr<platform::WorkerPool> pool_;
};
