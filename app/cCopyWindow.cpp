#include "app/cCopyWindow.h"

#include <algorithm>
#include <chrono>

namespace {

// Copies handed in per copy that runs: the walk goes on while copies wait
// for a thread, so that one long copy (a big file over a slow link) does not
// hold up the walk behind it.
constexpr size_t kHandedInPerRunning = 8;
// Steps between copies wait in the window too; past this many items the
// oldest is taken, so that the window's memory has a bound even where a
// folder yields many steps and few copies. The walk hands in steps for
// every unchanged file (its progress and its count): with one file in 20
// changed, some 40 steps come between two copies, and a bound of a few
// items per copy stopped the walk behind one long copy after a handful of
// copies instead of the copies handed in.
constexpr size_t kItemsPerCopy = 64;

bool RunCopy(const std::function<bool()>& copy) {
  try {
    return copy();
  } catch (...) {
    return false;
  }
}

}  // namespace

cCopyWindow::cCopyWindow(int inFlight)
    : inFlight_(static_cast<size_t>(std::max(inFlight, 1))),
      handedIn_(inFlight_ * kHandedInPerRunning) {
  if (inFlight_ > 1) pool_ = std::make_unique<platform::WorkerPool>(inFlight, handedIn_);
}

cCopyWindow::~cCopyWindow() {
  // The pool waits for its threads; the copies' futures then hold results
  // that nobody takes.
  pool_.reset();
}

void cCopyWindow::Copy(std::function<bool()> copy, std::function<void(bool)> done) {
  if (!pool_) {
    Finish();
    done(RunCopy(copy));
    return;
  }
  while (copies_ >= handedIn_ || items_.size() >= handedIn_ * kItemsPerCopy) TakeOldest();
  auto task = std::make_shared<std::packaged_task<bool()>>(
      [copy = std::move(copy)] { return RunCopy(copy); });
  items_.push_back({task->get_future(), std::move(done), nullptr});
  ++copies_;
  pool_->Submit([task] { (*task)(); });
  TakeReady();
}

void cCopyWindow::Then(std::function<void()> step) {
  TakeReady();
  while (items_.size() >= handedIn_ * kItemsPerCopy) TakeOldest();
  if (items_.empty())
    step();
  else
    items_.push_back({{}, nullptr, std::move(step)});
}

void cCopyWindow::Finish() {
  while (!items_.empty()) TakeOldest();
}

void cCopyWindow::TakeOldest() {
  Item item = std::move(items_.front());
  items_.pop_front();
  if (item.result.valid()) {
    --copies_;
    item.done(item.result.get());
  } else {
    item.step();
  }
}

void cCopyWindow::TakeReady() {
  while (!items_.empty()) {
    std::future<bool>& result = items_.front().result;
    if (result.valid() &&
        result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      return;
    TakeOldest();
  }
}
