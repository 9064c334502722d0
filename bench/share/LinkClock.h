// The timing of the slow share: every request takes a fixed round trip, and
// the bytes that reads bring back share one link, first come, first served.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>

namespace slowshare {

using Clock = std::chrono::steady_clock;

class LinkClock {
 public:
  /// A link that answers every request after `roundTrip` and carries
  /// `bitsPerSecond` of data; a rate of 0 or less carries data in no time.
  LinkClock(std::chrono::nanoseconds roundTrip, double bitsPerSecond)
      : roundTrip_(roundTrip), bitsPerSecond_(bitsPerSecond) {}

  /// The moment the answer to a request that arrived at `arrival` and
  /// brings `bytes` bytes back is complete: its bytes follow those of the
  /// requests before it that are still on the link (an idle link saves no
  /// credit for later), and the round trip comes on top. Safe to call from
  /// several threads.
  Clock::time_point AnswerAt(Clock::time_point arrival, std::size_t bytes) {
    if (bytes == 0 || bitsPerSecond_ <= 0) return arrival + roundTrip_;
    const auto transfer = std::chrono::nanoseconds(
        static_cast<long long>(static_cast<double>(bytes) * 8e9 / bitsPerSecond_));
    std::lock_guard<std::mutex> lock(mutex_);
    linkFree_ = std::max(linkFree_, arrival) + transfer;
    return linkFree_ + roundTrip_;
  }

 private:
  const std::chrono::nanoseconds roundTrip_;
  const double bitsPerSecond_;
  std::mutex mutex_;
  Clock::time_point linkFree_{};
};

}  // namespace slowshare
