/*
 * Keeps a simulated layer over the file system in effect before. Paths are reduced to keys by Key,
 * and StateOf says whether the run has made or removed something there; where it has not, the
 * question goes on to previous_. The changing methods first ask through the same lookups, then add
 * to changes_ and update states_. changes_ is the full history in order, while states_ holds just
 * the latest outcome per path. Methods call each other with mutex_ held, which is why it is
 * recursive.
 */
#include "app/DryRunFileSystem.h"

#include "support/uStrings.h"

namespace {

using platform::DirEntry;

// A path as the record holds it: without trailing backslash, except for a
// drive root ("C:\").
std::string Key(const std::string& path) { return WithoutTrailingBackslashes(path); }

// The key of the folder holding `key`; empty for a root.
std::string ParentKey(const std::string& key) {
  const size_t slash = key.rfind('\\');
  // "C:\" has size 3 and ends the climb here. "C:\a" is cut to "C:\", with its backslash, so a
  // root is still visited as a parent.
  if (slash == std::string::npos || key.size() <= 3) return {};
  return Key(key.substr(0, slash + 1));
}

std::string NameOf(const std::string& key) { return key.substr(key.rfind('\\') + 1); }

bool HasWildcard(const std::string& path) {
  return NameOf(Key(path)).find_first_of("*?") != std::string::npos;
}

}  // namespace

DryRunFileSystem::DryRunFileSystem() : previous_(platform::SetFileSystem(this)) {}

// Nested instances must be destroyed in reverse order of construction, and the one before must
// outlive this one.
DryRunFileSystem::~DryRunFileSystem() { platform::SetFileSystem(previous_); }

// The path's own record wins over its parents. Once C:\a is removed and made again, C:\a\b without
// a record counts as removed, although previous_ may still have it.
std::optional<DryRunFileSystem::State> DryRunFileSystem::StateOf(const std::string& path) const {
  std::string key = Key(path);
  if (const auto found = states_.find(key); found != states_.end()) return found->second;
  // Below anything the run made or removed, only what it made since is
  // there: a new folder starts empty, even where a link to a full one was.
  for (key = ParentKey(key); !key.empty(); key = ParentKey(key))
    if (states_.count(key)) return State::kRemoved;
  return std::nullopt;
}

// One kRemoved record stands for the whole tree, so records below it are erased first; a file made
// there earlier would otherwise still be found by its own key. The caller holds mutex_.
void DryRunFileSystem::Remove(const std::string& path) {
  const std::string key = Key(path);
  // The closing backslash keeps siblings out of the range: removing C:\a must not touch C:\ab. A
  // root already ends with one.
  const std::string below = key.back() == '\\' ? key : key + '\\';
  states_.erase(states_.lower_bound(below), states_.lower_bound(below + '\xff'));
  states_[key] = State::kRemoved;
}

std::optional<uint32_t> DryRunFileSystem::Attributes(const std::string& path) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::optional<State> state = StateOf(path);
  if (!state) return previous_->Attributes(path);
  if (*state == State::kRemoved) return std::nullopt;
  return *state == State::kFolder ? platform::kAttrDirectory : platform::kAttrArchive;
}

std::optional<DirEntry> DryRunFileSystem::FindFirst(const std::string& pathOrPattern) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (HasWildcard(pathOrPattern)) return previous_->FindFirst(pathOrPattern);
  const std::optional<State> state = StateOf(pathOrPattern);
  if (!state) return previous_->FindFirst(pathOrPattern);
  if (*state == State::kRemoved) return std::nullopt;
  DirEntry entry;
  // Just the name, kind and attributes are set: nothing was written, so there is no size or time
  // to give.
  entry.name = NameOf(Key(pathOrPattern));
  entry.isDirectory = *state == State::kFolder;
  entry.attributes = entry.isDirectory ? platform::kAttrDirectory : platform::kAttrArchive;
  return entry;
}

bool DryRunFileSystem::List(const std::string& folder, const std::string& pattern,
                            std::vector<DirEntry>& out, platform::ListDetail detail) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  out.clear();
  const std::optional<State> state = StateOf(folder);
  if (state && *state != State::kFolder) return false;
  // A folder the run made is not asked for in previous_, so out stays empty until its recorded
  // entries are added.
  if (!state && !previous_->List(folder, pattern, out, detail)) return false;

  const std::string key = Key(folder);
  const std::string below = key.back() == '\\' ? key : key + '\\';
  // Every entry with a record goes, not just removed ones: a file copied over an old one would
  // otherwise be listed twice. With a.txt and b.txt on disk, a.txt deleted and c.txt copied in,
  // the result is b.txt and c.txt.
  std::erase_if(out, [&](const DirEntry& entry) { return states_.count(below + entry.name); });
  // What the run made here; the synchroniser lists every name ("*.*").
  if (pattern != "*.*") return true;
  for (auto it = states_.lower_bound(below); it != states_.end() && it->first.rfind(below, 0) == 0;
       ++it) {
    const std::string name = it->first.substr(below.size());
    // Keys are sorted, so deeper ones lie in the same range: listing C:\a also meets C:\a\b\c,
    // whose rest "b\c" is no direct child.
    if (it->second == State::kRemoved || name.find('\\') != std::string::npos) continue;
    DirEntry entry;
    entry.name = name;
    entry.isDirectory = it->second == State::kFolder;
    entry.attributes = entry.isDirectory ? platform::kAttrDirectory : platform::kAttrArchive;
    out.push_back(std::move(entry));
  }
  return true;
}

bool DryRunFileSystem::MakeFolder(const std::string& path) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string key = Key(path);
  const std::string parent = ParentKey(key);
  // Just one level is made, so the parent must already exist as a folder, on disk or in the
  // record. A root has no parent and stands in for it, which makes the call fail either way: it
  // exists already or it is missing.
  const std::optional<uint32_t> parentAttributes = Attributes(parent.empty() ? key : parent);
  if (Attributes(key) || !parentAttributes || !(*parentAttributes & platform::kAttrDirectory))
    return false;
  states_[key] = State::kFolder;
  changes_.push_back({DryRunChange::Kind::kCreateFolder, key, ""});
  return true;
}

int DryRunFileSystem::ShellFileOperation(unsigned operation, unsigned, const std::string& source,
                                         const std::string& target) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (operation == platform::kFoCopy) return CopyFile(source, target, false) ? 0 : 1;
  if (operation != platform::kFoDelete) return 1;
  const std::optional<DirEntry> entry = FindFirst(source);
  if (!entry) return 1;
  // The link test comes first because a link to a folder can be a directory too. The kind is read
  // before Remove, after which the entry could no longer be found.
  const DryRunChange::Kind kind = entry->isLink        ? DryRunChange::Kind::kDeleteLink
                                  : entry->isDirectory ? DryRunChange::Kind::kDeleteFolder
                                                       : DryRunChange::Kind::kDeleteFile;
  changes_.push_back({kind, Key(source), ""});
  Remove(source);
  return 0;
}

bool DryRunFileSystem::DeleteFile(const std::string& path) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::optional<DirEntry> entry = FindFirst(path);
  if (!entry || (entry->isDirectory && !entry->isLink)) return false;
  changes_.push_back(
      {entry->isLink ? DryRunChange::Kind::kDeleteLink : DryRunChange::Kind::kDeleteFile, Key(path),
       ""});
  Remove(path);
  return true;
}

bool DryRunFileSystem::CopyFile(const std::string& source, const std::string& target,
                                bool failIfExists) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (failIfExists && Attributes(target)) return false;
  const std::string key = Key(target);
  // Clears a former folder's records below the target before it becomes a file. Copying over an
  // existing file leaves one state but adds a change each time.
  Remove(key);
  states_[key] = State::kFile;
  changes_.push_back({DryRunChange::Kind::kCopy, key, source});
  return true;
}

// Leaves both changes_ and states_ alone, so a file that was just appended to does not show up in
// later lookups.
bool DryRunFileSystem::AppendToFile(const std::string&, const std::string&) { return true; }

namespace {

class NoAppendFile : public platform::AppendFile {
 public:
  bool Append(const std::string&) override { return true; }
};

}  // namespace

std::unique_ptr<platform::AppendFile> DryRunFileSystem::OpenForAppend(const std::string&) {
  return std::make_unique<NoAppendFile>();
}
