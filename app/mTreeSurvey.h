// A look at a source folder tree before an update run copies it (how many
// files and bytes it holds, for the progress display, and its listings for
// the walk), and after each pass of the run: whether the copy matches the
// source as it is then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
/// as it holds them), and what they show is what the survey counted.
/// nullopt when a folder cannot be listed.
std::optional<TreeSurvey> SurveyTree(const std::string& folder, uint64_t skipId,
                                     GivenListings* keep = nullptr);

/// What a file of the source looked like at a look.
struct SourceFileState {
  uint64_t size = 0;
  int64_t lastWriteNs = 0;
  bool operator==(const SourceFileState&) const = default;
};

/// A source file that its copy does not match: missing, of another size or
/// time stamp, or no file in the copy.
struct DifferingFile {
  std::string path;  // full source path
  SourceFileState state;
};

/// The outcome of comparing a source tree with its copy.
struct TreeComparison {
  bool complete = true;     // every folder of both trees could be listed
  int64_t differences = 0;  // entries that differ (missing, other, surplus)
  int64_t files = 0;        // the source's files, as a survey counts them
  int64_t bytes = 0;        // their sizes
  /// The differing source files, at most kMostKept of them.
  std::vector<DifferingFile> differing;
  /// Folders that could not be listed (full paths), at most kMostKept.
  std::vector<std::string> unlisted;

  static constexpr size_t kMostKept = 10000;

  /// Whether the copy matches the source entry for entry.
  bool Matches() const { return complete && differences == 0; }
};

/// Compares the tree `source` with its copy `target` as the synchroniser
/// would see them: every source file must have a file of the same size and
/// time stamp (two-second steps) in the copy, every source folder a real
/// folder, and the copy holds nothing else apart from its own marker files
/// (and the protocol at the top). A name that differs only in letter case
/// matches when both names lead to the same entry of the copy. Source
/// entries are skipped as the synchroniser skips them, folders on the way
/// down and the folder with identity `skipId` included. Several folders are
/// listed at once. A folder of either tree that cannot be listed makes the
/// comparison incomplete, which never matches.
TreeComparison CompareTrees(const std::string& source, const std::string& target, uint64_t skipId);
