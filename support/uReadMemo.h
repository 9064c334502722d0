// Reads kept for one start. A start looks at the same few files several
// times (the settings file once for every setting, a program's version
// resource for the choice and again for the cache check, the attributes of
// the slot folders): on a share every look is a request that waits its
// round trip. While a ReadMemo lives, the first look at a path is kept and
// later looks at it on the same thread are answered from it:
//
//   - attributes and single-name lookups (platform::Fs() Attributes and
//     FindFirst), the existence tests and file sizes of uFiles;
//   - version resources (uSystem);
//   - the text of settings files (uIni).
//
// Nothing outlives the start: every start begins with nothing kept, so a
// change made between two starts is seen. A memo may begin with reads made
// earlier in the same start (CarriedReads). Every change the launcher makes
// through platform::Fs() (creating, renaming, deleting, copying) empties it
// at once, whichever thread makes it; an append forgets what was kept of
// the file appended to. A FreshReads scope (around every update run) turns
// it off and empties it, so that an update run and the check after it read
// the file system itself; only a settings file's text is taken again within
// the scope while a fresh look finds the file as it was read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/filesystem.h"
#include "platform/versionresource.h"

/// A file's text that a memo kept, as read with at most `maxBytes`, for a
/// later memo of the same start to begin with.
struct KeptText {
  std::string path;
  size_t maxBytes = 0;
  platform::FileHead head;
};

/// A version resource that a memo kept, with the size, last-write time and
/// identity its file had when it was looked up just before the read.
struct KeptResource {
  std::string path;
  std::optional<platform::VersionResource> resource;  // nullopt: none there
  platform::DirEntry file;
};

/// Reads made earlier in the same start, for a memo to begin with: texts
/// and version resources, each taken while its file, looked up again, has
/// the size, last-write time and identity it had then; and the answers of
/// attribute and single-name lookups (platform::Fs() Attributes and
/// FindFirst), taken as they are.
struct CarriedReads {
  std::vector<KeptText> texts;
  std::vector<KeptResource> resources;
  std::vector<std::pair<std::string, std::optional<uint32_t>>> attributes;
  std::vector<std::pair<std::string, std::optional<platform::DirEntry>>> entries;

  /// Adds the reads of `more`.
  void Add(CarriedReads&& more);
};

class ReadMemo {
 public:
  /// Keeps reads from now on, on the calling thread, until destroyed; a
  /// ReadMemo made while another lives takes its place until it ends.
  ReadMemo();
  /// As ReadMemo(), beginning with `carried` by the rules of CarriedReads:
  /// a text or resource whose file, looked up now (a look the memo keeps),
  /// differs is read afresh when asked for.
  explicit ReadMemo(const CarriedReads& carried);
  /// Forgets what was kept; the memo in effect before is back, empty.
  ~ReadMemo();
  ReadMemo(const ReadMemo&) = delete;
  ReadMemo& operator=(const ReadMemo&) = delete;

  /// The file texts kept so far (none when a change emptied the memo
  /// since), for a later memo of the same start.
  std::vector<KeptText> Texts() const;

  class Store;

 private:
  std::unique_ptr<Store> store_;
  Store* previous_;
};

/// While it lives, reads go to the file system itself: the memo in effect
/// is emptied and set aside, out of the way of every request, and emptied
/// again when the scope ends, so that what was changed meanwhile is read
/// afresh afterwards. File texts (KeptFileHead) are the one exception on
/// the calling thread: the file is looked up at every read, and its text
/// read before in this scope is taken while the file still has the size,
/// last-write time and identity it had then.
class FreshReads {
 public:
  FreshReads();
  ~FreshReads();
  FreshReads(const FreshReads&) = delete;
  FreshReads& operator=(const FreshReads&) = delete;

  class CheckedTexts;

 private:
  ReadMemo::Store* setAside_;
  std::unique_ptr<CheckedTexts> texts_;
  CheckedTexts* previousTexts_;
};

/// The version resource of a Windows path, from the memo in effect when it
/// holds it; otherwise read (platform::ReadVersionResource) and kept.
/// nullopt when the file has none or cannot be read.
std::optional<platform::VersionResource> KeptVersionResource(const std::string& path);

/// The text of a file of at most `maxBytes`, from the start of the file
/// (platform::ReadFileHead), from the memo in effect when it holds it;
/// otherwise read and kept. Within a FreshReads scope, from what the scope
/// read while the file is unchanged. nullopt when the file cannot be read.
std::optional<std::string> KeptFileHead(const std::string& path, size_t maxBytes);

/// Asks for the attributes of `paths` all at the same time, as paths that
/// do not depend on each other, and keeps them in the memo in effect on
/// this thread, so that the tests that follow in their own order find them
/// there; does nothing without a memo. Paths kept already are not asked
/// for again.
void LookAhead(const std::vector<std::string>& paths);
