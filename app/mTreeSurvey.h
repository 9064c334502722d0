// A look at a source folder tree before and after an update run copies it:
// how many files and bytes it holds, for the progress display, and a
// fingerprint of its entries, to tell whether it changed during the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/cListingsAhead.h"

struct TreeSurvey {
  uint64_t fingerprint = 0;  // of every entry's relative path, size and time
  int64_t files = 0;         // the entries the synchroniser copies as files
  int64_t bytes = 0;         // their sizes
};

/// Walks the listings of `folder` as the synchroniser walks a source: blank
/// names are left out, folders (linked ones too) are entered unless they
/// are on the way down already or have the identity `skipId` (a cache
/// folder inside the source changes with every run; 0 skips nothing).
/// Listings only, several at once, which costs little on a share. The
/// fingerprint does not depend on the listing order. With `keep`, the
/// listings are kept there for a synchroniser's walk that follows (as far
/// as it holds them), and what they show is what the fingerprint says.
/// nullopt when a folder cannot be listed.
std::optional<TreeSurvey> SurveyTree(const std::string& folder, uint64_t skipId,
                                     GivenListings* keep = nullptr);
