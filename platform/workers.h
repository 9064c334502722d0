// A small pool of worker threads fed through a queue of bounded length, so
// that many file requests can be in flight while the memory they hold
// stays the same for any number of requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class WorkerPool {
 public:
  /// Up to `threads` threads, started as work arrives, and at most `queued`
  /// pieces of work waiting for one (both at least 1).
  WorkerPool(int threads, size_t queued);
  /// Waits until all submitted work has run, then ends the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Queues `work` for a thread, waiting while the queue is full. When no
  /// thread can be started at all, `work` runs at once on the calling
  /// thread. `work` must not throw.
  void Submit(std::function<void()> work);

  /// Waits until all work submitted so far has run.
  void Wait();

  /// Waits until all work submitted so far has run, or at most `timeout`.
  /// Returns whether all work has run.
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  void Run();

  const int maxThreads_;
  const size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable workReady_;  // queue not empty, or stopping
  std::condition_variable roomFree_;   // queue below its bound
  std::condition_variable allDone_;    // nothing queued or running
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  int idle_ = 0;
  size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace platform
