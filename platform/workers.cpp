#include "platform/workers.h"

#include <algorithm>
#include <system_error>

namespace platform {

WorkerPool::WorkerPool(int threads, size_t queued)
    : maxThreads_(std::max(threads, 1)), maxQueued_(std::max<size_t>(queued, 1)) {}

WorkerPool::~WorkerPool() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    allDone_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::Submit(std::function<void()> work) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A thread is added only when none is waiting for work: small jobs start
  // few threads.
  if (idle_ == 0 && static_cast<int>(threads_.size()) < maxThreads_) {
    try {
      threads_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      // The threads there are carry on; without any, the caller does the work.
    }
  }
  if (threads_.empty()) {
    lock.unlock();
    work();
    return;
  }
  roomFree_.wait(lock, [&] { return queue_.size() < maxQueued_; });
  queue_.push_back(std::move(work));
  lock.unlock();
  workReady_.notify_one();
}

void WorkerPool::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  allDone_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

bool WorkerPool::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return allDone_.wait_for(lock, timeout, [&] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    workReady_.wait(lock, [&] { return !queue_.empty() || stopping_; });
    --idle_;
    if (queue_.empty()) return;
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    roomFree_.notify_one();
    work();
    work = nullptr;  // what the work held goes before the pool counts it done
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) allDone_.notify_all();
  }
}

}  // namespace platform
