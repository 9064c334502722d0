#include "app/mTreeSurvey.h"

#include <algorithm>
#include <vector>

#include "app/cSyncFiles.h"
#include "platform/filesystem.h"
#include "support/uStrings.h"

namespace {

// Deeper trees than this are not surveyed rather than risking the stack.
constexpr int kMaxDepth = 1000;

// Folds a text into a 64-bit FNV-1a hash.
void Fold(uint64_t& hash, const std::string& text) {
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  hash = (hash ^ 0xFF) * 1099511628211ull;
}

// Surveys one folder into `survey`; `path` holds the identities of the
// folders on the way down. False when a folder cannot be listed.
bool Survey(const std::string& folder, uint64_t skipId, std::vector<uint64_t>& path,
            TreeSurvey& survey) {
  std::vector<platform::DirEntry> entries;
  if (path.size() > kMaxDepth || !platform::Fs().List(WithTrailingBackslash(folder), "*.*", entries))
    return false;
  // Name order, so that the fingerprint does not depend on the listing order.
  std::sort(entries.begin(), entries.end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  for (const platform::DirEntry& entry : entries) {
    if (IsSkippedSourceName(entry.name)) continue;
    if (entry.isDirectory && entry.fileId != 0 &&
        (entry.fileId == skipId || std::find(path.begin(), path.end(), entry.fileId) != path.end()))
      continue;
    Fold(survey.fingerprint, entry.name);
    Fold(survey.fingerprint, std::to_string(entry.size) + " " + std::to_string(entry.lastWriteNs) +
                                 (entry.isDirectory ? " d" : " f"));
    if (!entry.isDirectory) {
      ++survey.files;
      survey.bytes += static_cast<int64_t>(entry.size);
      continue;
    }
    path.push_back(entry.fileId);
    const bool listed = Survey(WithTrailingBackslash(folder) + entry.name, skipId, path, survey);
    path.pop_back();
    if (!listed) return false;
  }
  return true;
}

}  // namespace

std::optional<TreeSurvey> SurveyTree(const std::string& folder, uint64_t skipId) {
  TreeSurvey survey;
  survey.fingerprint = 14695981039346656037ull;
  std::vector<uint64_t> path;
  std::string trimmed = folder;
  while (trimmed.size() > 3 && trimmed.back() == '\\') trimmed.pop_back();
  if (const std::optional<platform::DirEntry> root = platform::Fs().FindFirst(trimmed);
      root && root->isDirectory && root->fileId != 0)
    path.push_back(root->fileId);
  if (!Survey(folder, skipId, path, survey)) return std::nullopt;
  return survey;
}
