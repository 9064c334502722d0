// Launchers of one user that use the same cache folder take turns, from the
// cache check to the start of the program: otherwise one launcher's update
// run could replace the cache copy between another's check and its start.
#pragma once

#include <chrono>
#include <memory>

#include "app/SyncProgress.h"
#include "platform/turns.h"

/// How long a launcher waits for its turn: the one that has it may sit on
/// an error box.
inline constexpr std::chrono::milliseconds kCacheTurnTimeout{120000};

/// Waits until no other launcher of the user works on the cache folder,
/// processing the window's messages meanwhile (its status line stays as it
/// is), for at most `timeout`. Returns the turn, held until it is
/// destroyed; nullptr when there is no cache folder. After the timeout the
/// turn holds nothing and the launcher goes on as if there were no turns.
std::unique_ptr<platform::FolderTurn> AwaitCacheTurn(
    SyncProgress& window, std::chrono::milliseconds timeout = kCacheTurnTimeout);
