/*
 * Checks the times LinkClock gives for answers, using made-up time points, so nothing sleeps and
 * the expected values are exact. Each table case feeds its requests in order to one fresh clock,
 * which carries the link's busy time from call to call, and just the last answer is compared.
 */
#include "bench/share/LinkClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

namespace {

using std::chrono::microseconds;
using slowshare::Clock;
using slowshare::LinkClock;

// At 1 Gbit/s, 125,000 bytes take 1 ms on the link; every answer comes
// 0.5 ms after that.
constexpr std::size_t kOneMs = 125000;

struct Case {
  const char* name;
  std::vector<std::pair<int, std::size_t>> requests;  // arrival in us, bytes
  int lastAnswer;                                      // us
};

TEST(LinkClock, AnswersAfterTheRoundTripAndTheBytesOnTheSharedLink) {
  // Fourth case: 250,000 bytes keep the link busy until 2000 us, so the read arriving at 1000 us
  // waits until then, ends at 3000 and is answered at 3500.
  const Case cases[] = {
      {"request without bytes", {{0, 0}}, 500},
      {"read on an idle link", {{0, kOneMs}}, 1500},
      {"two reads at once share the link", {{0, kOneMs}, {0, kOneMs}}, 2500},
      {"a read arriving while the link is busy waits for it", {{0, 2 * kOneMs}, {1000, kOneMs}}, 3500},
      {"an idle link saves no credit for later", {{0, kOneMs}, {5000, kOneMs}}, 6500},
      {"a request without bytes does not wait for the link", {{0, 4 * kOneMs}, {0, 0}}, 500},
  };
  const Clock::time_point start{std::chrono::seconds(1000)};
  for (const Case& c : cases) {
    LinkClock link(microseconds(500), 1e9);
    Clock::time_point answer;
    for (const auto& [arrival, bytes] : c.requests)
      answer = link.AnswerAt(start + microseconds(arrival), bytes);
    EXPECT_EQ(answer - start, microseconds(c.lastAnswer)) << c.name;
  }
}

TEST(LinkClock, UnlimitedRateCarriesBytesInNoTime) {
  // A rate of 0 means no limit: the second request finds the link free although 1 GiB was asked
  // for at the same instant.
  LinkClock link(microseconds(500), 0);
  const Clock::time_point start{std::chrono::seconds(1000)};
  EXPECT_EQ(link.AnswerAt(start, 1u << 30) - start, microseconds(500));
  EXPECT_EQ(link.AnswerAt(start, 1u << 30) - start, microseconds(500));
}

}  // namespace
