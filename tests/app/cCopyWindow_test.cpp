#include "app/cCopyWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Results and steps come back on the calling thread in the order they were
// handed in, whichever copy ends first, and no more than the given number
// of copies run at once.
TEST(CopyWindow, TakesResultsInOrderWithBoundedCopiesRunning) {
  for (const int inFlight : {1, 3, 8}) {
    SCOPED_TRACE(inFlight);
    std::vector<int> taken;
    std::atomic<int> running{0}, most{0};
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    {
      cCopyWindow window(inFlight);
      for (int i = 0; i < 120; ++i) {
        window.Copy(
            [&, i] {
              const int now = ++running;
              for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
              }
              std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 1500));
              --running;
              return i % 5 != 0;
            },
            [&, i](bool copied) {
              elsewhere |= std::this_thread::get_id() != caller;
              taken.push_back(copied ? i : -i);
            });
        if (i % 10 == 9) window.Then([&, i] { taken.push_back(1000 + i); });
      }
      window.Finish();
    }
    EXPECT_FALSE(elsewhere);
    std::vector<int> expected;
    for (int i = 0; i < 120; ++i) {
      expected.push_back(i % 5 != 0 ? i : -i);
      if (i % 10 == 9) expected.push_back(1000 + i);
    }
    EXPECT_EQ(taken, expected);
    EXPECT_LE(most, inFlight);
  }
}

// A long copy does not hold up the walk at once: copies handed in after it
// are taken in until a fixed number wait, several times the copies that
// run, also where many steps come between them (unchanged files between a
// few changed ones), and then the walk waits. No list grows with the
// number of copies.
TEST(CopyWindow, HandsInABoundedNumberBehindALongCopy) {
  for (const int stepsPerCopy : {0, 20}) {
    SCOPED_TRACE(stepsPerCopy);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> handedIn{0};
    std::atomic<int> taken{0};
    std::thread walk([&] {
      cCopyWindow window(8);
      window.Copy([released] { released.wait(); return true; }, [&](bool) { ++taken; });
      ++handedIn;
      for (int i = 0; i < 1000; ++i) {
        for (int step = 0; step < stepsPerCopy; ++step) window.Then([] {});
        window.Copy([] { return true; }, [&](bool) { ++taken; });
        ++handedIn;
      }
      window.Finish();
    });
    // The walk goes on well past the copies that run, then stops.
    for (int last = -1; last != handedIn; std::this_thread::sleep_for(100ms)) last = handedIn;
    const int waiting = handedIn;
    EXPECT_GE(waiting, 8 * 4);
    EXPECT_LT(waiting, 1000);
    EXPECT_EQ(taken, 0);
    release.set_value();
    walk.join();
    EXPECT_EQ(handedIn, 1001);
    EXPECT_EQ(taken, 1001);
  }
}

}  // namespace
