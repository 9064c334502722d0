#include "app/mCacheTurn.h"

#include <string>
#include <thread>

#include "app/mCache.h"

std::unique_ptr<platform::FolderTurn> AwaitCacheTurn(SyncProgress& window,
                                                     std::chrono::milliseconds timeout) {
  const std::string cache = GetCacheFolder(false);
  if (cache.empty()) return nullptr;
  auto turn = std::make_unique<platform::FolderTurn>(cache);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!turn->TryTake()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // The holder may be stuck; going on without the turn is what a
      // launcher did before turns existed.
      return std::make_unique<platform::FolderTurn>("");
    }
    window.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return turn;
}
