// The reads of a start, begun on threads of their own as soon as the
// launcher runs. A start from a share waits for each of its requests in
// turn: the settings file, the start image, the program slots, the program
// files, their version resources and version files. Most of them depend on
// nothing but the launcher's own folder, so they are asked for at once and
// meanwhile the application and its window are made; the window and the
// start sequence then begin their memos (support/uReadMemo.h) with what was
// read. They still make every decision themselves, in their own order: what
// was read early only answers the questions they ask.
#pragma once

#include <memory>
#include <vector>

#include "platform/filesystem.h"
#include "platform/workers.h"
#include "support/uReadMemo.h"

class EarlyReads {
 public:
  /// Begins the reads at once, through the file system in effect now.
  EarlyReads();
  /// Waits for reads still under way.
  ~EarlyReads();
  EarlyReads(const EarlyReads&) = delete;
  EarlyReads& operator=(const EarlyReads&) = delete;

  /// What the window reads while it is made (the settings file beside the
  /// launcher and the start image in the launcher's folder), once read.
  /// Empty when taken before, or when the reads failed.
  CarriedReads TakeForWindow();
  /// The rest (the program slots, the programs in the version slots, their
  /// version files and version resources), once read. Empty when taken
  /// before, or when the reads failed.
  CarriedReads TakeForStart();

 private:
  // A group of reads, each on a thread of its own, with one outcome each.
  // The pool is declared last: it ends first, waiting for the reads that
  // still write into their parts.
  struct Group {
    std::vector<CarriedReads> parts;
    std::unique_ptr<platform::WorkerPool> pool;
    /// Waits for the reads, once; their outcomes, or nothing when taken.
    CarriedReads Take();
  };

  Group window_;
  Group start_;
};
