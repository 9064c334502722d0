#include "app/cSyncFiles.h"

#include <QString>
#include <algorithm>
#include <unordered_map>

#include "app/cCopyWindow.h"
#include "app/mCache.h"
#include "platform/filesystem.h"
#include "platform/locale.h"
#include "support/uDialogs.h"
#include "support/uFiles.h"
#include "support/uStrings.h"

namespace {

using platform::DirEntry;

// Shell requests of the synchroniser; none allows undo, so deletions are final.
constexpr unsigned kCopyFlags = platform::kFofMultiDestFiles | platform::kFofSilent |
                                platform::kFofNoConfirmation | platform::kFofNoConfirmMkdir |
                                platform::kFofNoErrorUi;  // 0x615
constexpr unsigned kDeleteFileFlags =
    platform::kFofSilent | platform::kFofNoConfirmation | platform::kFofNoErrorUi;  // 0x414
constexpr unsigned kDeleteFolderFlags = kDeleteFileFlags | platform::kFofMultiDestFiles;  // 0x415

const std::string kRule(60, '-');
const char* const kErrorCaption = "Fehler beim Kopieren";

// A name as the case-insensitive name list holds it. Names that are valid
// UTF-8 are compared by their Unicode lower case, others byte by byte with
// only A to Z lowered, so that two different undecodable names never meet.
std::string FoldName(const std::string& name) {
  bool ascii = true;
  for (unsigned char c : name) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return LowerAscii(name);
  const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  if (text.toUtf8() != QByteArray(name.data(), static_cast<qsizetype>(name.size())))
    return LowerAscii(name);
  return text.toLower().toStdString();
}

// Sizes are compared and printed as the low 32 bits, signed.
int32_t Size32(uint64_t size) { return static_cast<int32_t>(static_cast<uint32_t>(size)); }

std::string StampText(uint32_t dos) {
  return platform::DateTimeText(platform::FromDosDateTime(dos));
}

// The single-name lookup of a target entry. Listings give only names with a
// Windows form (no wildcards), so the lookup never matches another name.
std::optional<DirEntry> LookUp(const std::string& folder, const std::string& name) {
  return platform::Fs().FindFirst(folder + name);
}

// Whether a listed entry and a looked-up one are the same entry of the
// file system. A listed entry of unknown identity is taken as the same
// when the name leads anywhere, as letter case cannot be judged for it.
bool IsSameEntry(const DirEntry& listed, const std::optional<DirEntry>& found) {
  if (!found) return false;
  if (listed.fileId == 0) return true;
  return listed.fileId == found->fileId && listed.isLink == found->isLink;
}

// The identity of a folder (0 when unknown).
uint64_t FolderId(const std::string& folder) {
  const std::optional<DirEntry> entry = platform::Fs().FindFirst(WithoutTrailingBackslashes(folder));
  return entry && entry->isDirectory ? entry->fileId : 0;
}

// The first and second attempt: the shell copy, which must leave a file.
// Runs on a worker thread during the walk.
bool CopyFirstOrSecond(const std::string& src, const std::string& dst) {
  try {
    return FileOperation(platform::kFoCopy, kCopyFlags, src, dst) && FileExists(dst);
  } catch (...) {
    return false;
  }
}

// Announces the subfolders of a listed folder to the listings read ahead
// for as long as the walk is in the folder.
class SubfoldersAhead {
 public:
  SubfoldersAhead(cListingsAhead* ahead, const std::string& s, const std::vector<DirEntry>& entries)
      : ahead_(ahead) {
    if (ahead_) ahead_->Enter(SubfoldersToWalk(s, entries));
  }
  ~SubfoldersAhead() {
    if (ahead_) ahead_->Leave();
  }
  SubfoldersAhead(const SubfoldersAhead&) = delete;
  SubfoldersAhead& operator=(const SubfoldersAhead&) = delete;

 private:
  cListingsAhead* ahead_;
};

}  // namespace

bool IsSameFileTime(uint32_t a, uint32_t b) { return b == a || b == a + 1 || b == a - 1; }

bool IsSkippedSourceName(const std::string& name) {
  if (name == "." || name == "..") return true;
  for (unsigned char c : name)
    if (c > ' ') return false;
  return true;
}

std::vector<std::string> SubfoldersToWalk(const std::string& folder,
                                          const std::vector<DirEntry>& entries) {
  std::vector<std::string> subfolders;
  for (const DirEntry& entry : entries)
    if (entry.isDirectory && !IsSkippedSourceName(entry.name))
      subfolders.push_back(folder + entry.name);
  return subfolders;
}

bool IsCacheFileName(const std::string& name) {
  return name == ExtractFileName(GetProtocolFilePath("")) || name == GetLockFilePath("") ||
         name == GetInfoFilePath("");
}

SourceNamesIgnoringCase::SourceNamesIgnoringCase(const std::vector<DirEntry>& sourceEntries) {
  for (const DirEntry& source : sourceEntries)
    if (!IsSkippedSourceName(source.name)) names_.emplace(FoldName(source.name), source.name);
}

bool SourceNamesIgnoringCase::Spells(const std::string& targetFolder, const DirEntry& entry) const {
  const auto [first, last] = names_.equal_range(FoldName(entry.name));
  return std::any_of(first, last, [&](const auto& source) {
    return source.second != entry.name && IsSameEntry(entry, LookUp(targetFolder, source.second));
  });
}

void SyncProgress::ShowError(const std::string& text, uint32_t flags, const std::string& caption) {
  ShowMessageBox(text, flags, caption);
}

void cSyncFiles::Reset(SyncProgress* statusLabel) {
  MissingFolders.clear();
  FailedFiles.clear();
  UnreadFolders.clear();
  FolderCount = 0;
  CreatedFolderCount = 0;
  DeletedFolderCount = 0;
  FileCount = 0;
  UpdatedFileCount = 0;
  DeletedFileCount = 0;
  LastShownUpdatedCount = 0;
  StatusLabel = statusLabel;
}

void cSyncFiles::SetTransferTotal(int64_t files, int64_t bytes) {
  Transfer.filesTotal = files;
  Transfer.bytesTotal = bytes;
}

bool cSyncFiles::Synchronize(const std::string& sourceFolder, const std::string& targetFolder,
                             bool writeProtocol) {
  WriteProtocol = writeProtocol;
  ErrorShown = false;
  Protocol.reset();
  ProtocolFolder = targetFolder;
  ProtocolPath = GetProtocolFilePath(ProtocolFolder);
  SourceTop = WithTrailingBackslash(sourceFolder);
  SummaryLines.clear();

  // The protocol of the previous run goes, whether or not this run writes one;
  // a link in its place goes too, so that no line is written through it.
  const std::optional<DirEntry> oldProtocol = platform::Fs().FindFirst(ProtocolPath);
  if (oldProtocol && !oldProtocol->isDirectory)
    FileOperation(platform::kFoDelete, kDeleteFileFlags, ProtocolPath, "");

  Transfer.filesDone = 0;
  Transfer.bytesDone = 0;
  if (ShowsTransfer()) StatusLabel->SetTransfer(Transfer);

  WriteProtocolLine(kRule);
  WriteProtocolLine(" " + platform::NowText() + " Lokaler Cache wird aktualisiert...");
  WriteProtocolLine(kRule);

  // A folder is not entered while it is being walked already: a folder link
  // leading back up the source tree, or the target lying inside the source,
  // would otherwise never end.
  OpenFolders.clear();
  for (const std::string& root : {sourceFolder, targetFolder})
    if (const uint64_t id = FolderId(root)) OpenFolders.insert(id);

  const int inFlight = FilesInFlight > 0 ? FilesInFlight
                       : platform::IsOnNetwork(sourceFolder) ? kNetworkFilesInFlight
                                                             : kLocalFilesInFlight;
  {
    cListingsAhead ahead(inFlight > 1 ? ListingsAhead : 0);
    ahead.Give(Given);
    cCopyWindow window(inFlight);
    Window = &window;
    Ahead = &ahead;
    try {
      SyncFolder(sourceFolder, targetFolder);
    } catch (...) {
      // What the walk handed in before it raised is recorded, as it would
      // have been one file after the other.
      try {
        window.Finish();
      } catch (...) {
      }
      Window = nullptr;
      Ahead = nullptr;
      throw;
    }
    window.Finish();
    Window = nullptr;
    Ahead = nullptr;
  }
  const size_t retried = FailedFiles.size();
  const bool result = RetryFailedFiles() && UnreadFolders.empty();

  SummaryLines = {
      kRule,
      "Anzahl Dateien: " + std::to_string(FileCount),
      "Aktualisierte Dateien: " + std::to_string(UpdatedFileCount),
      "Alte Dateien gelöscht: " + std::to_string(DeletedFileCount),
      "Dateien wiederholt kopiert: " + std::to_string(retried),
      "Fehlende Dateien: " + std::to_string(FailedFiles.size()),
      "",
      "Anzahl Ordner: " + std::to_string(FolderCount),
      "Neu erstellte Ordner: " + std::to_string(CreatedFolderCount),
      "Alte Ordner gelöscht: " + std::to_string(DeletedFolderCount),
      "Fehlende Ordner: " + std::to_string(MissingFolders.size()),
      "",
      std::string(result ? "Kopiervorgang erfolgreich abgeschlossen um "
                         : "Kopiervorgang mit Fehlern abgeschlossen um ") +
          platform::NowText(),
  };
  for (const std::string& line : SummaryLines) WriteProtocolLine(line);
  Protocol.reset();
  return result;
}

void cSyncFiles::SyncFolder(const std::string& sourceFolder, const std::string& targetFolder) {
  ProcessMessages();
  const std::string s = WithTrailingBackslash(sourceFolder);
  const std::string t = WithTrailingBackslash(targetFolder);

  // The target is listed once, with its details, before the source: each
  // source file finds its counterpart there (one stat per entry relative to
  // the open folder instead of a lookup of the full path per file), and
  // what no source entry claimed is surplus. Entries the walk creates all
  // bear source names, so the listing stays good for both.
  std::vector<DirEntry> targetEntries;
  platform::Fs().List(t, "*.*", targetEntries, platform::ListDetail::kDetails);
  std::vector<bool> claimed(targetEntries.size());
  // Two listings of folders with the same names usually come in the same
  // order; the name index is only built when a guess misses.
  size_t next = 0;
  std::vector<uint32_t> byName;
  const auto counterpart = [&](const std::string& name) -> std::optional<DirEntry> {
    size_t found = next;
    if (found >= targetEntries.size() || targetEntries[found].name != name) {
      if (byName.empty() && !targetEntries.empty()) {
        byName.resize(targetEntries.size());
        for (uint32_t i = 0; i < byName.size(); ++i) byName[i] = i;
        std::sort(byName.begin(), byName.end(), [&](uint32_t a, uint32_t b) {
          return targetEntries[a].name < targetEntries[b].name;
        });
      }
      const auto at = std::lower_bound(byName.begin(), byName.end(), name,
                                       [&](uint32_t i, const std::string& n) {
                                         return targetEntries[i].name < n;
                                       });
      if (at == byName.end() || targetEntries[*at].name != name) return std::nullopt;
      found = *at;
    }
    next = found + 1;
    claimed[found] = true;
    return targetEntries[found];
  };

  // A listing read ahead stands for the one the walk would make here; a
  // folder that could not be read ahead, or has changed since, is listed
  // now.
  std::vector<DirEntry> entries;
  std::optional<std::vector<DirEntry>> ahead;
  if (Ahead) ahead = Ahead->Take(sourceFolder);
  const bool listed =
      ahead ? (entries = std::move(*ahead), true)
            : platform::Fs().List(s, "*.*", entries, platform::ListDetail::kDetails);
  {
    SubfoldersAhead subfolders(Ahead, s, entries);
    for (const DirEntry& entry : entries) {
      if (IsSkippedSourceName(entry.name)) continue;
      if (!entry.isDirectory && s == SourceTop && IsCacheFileName(entry.name)) {
        WriteProtocolLine("Datei nicht kopiert, da der Cache eine eigene Datei dieses Namens hat: " +
                          s + entry.name);
        continue;
      }
      if (entry.isDirectory)
        SyncSubfolder(s, t, entry, counterpart(entry.name));
      else
        SyncFile(s, t, entry, counterpart(entry.name));
    }
  }
  ProcessMessages();

  // A source folder that cannot be listed (too deep for the host's path
  // limit, unreadable, gone during the walk) says nothing about what is
  // surplus: its target folder stays as it is, and the run has failed.
  if (listed) {
    RemoveSurplus(t, entries, targetEntries, claimed);
  } else {
    WriteProtocolLine("FEHLER: Ordner konnte nicht gelesen werden: " + sourceFolder);
    UnreadFolders.emplace_back(sourceFolder, targetFolder);
  }
}

void cSyncFiles::SyncSubfolder(const std::string& s, const std::string& t,
                               const DirEntry& sourceEntry, std::optional<DirEntry> existing) {
  ++FolderCount;
  const std::string& name = sourceEntry.name;
  const uint64_t folderId = sourceEntry.fileId;
  const std::string source = s + name;
  const std::string target = t + name;

  // A symbolic link in the target would lead the walk out of the target
  // folder; it is replaced by a real folder.
  if (existing && existing->isLink) {
    platform::Fs().DeleteFile(target);
    existing = LookUp(t, name);
  }
  const bool walk = folderId == 0 || OpenFolders.insert(folderId).second;

  ProcessMessages();
  if (existing && existing->isDirectory && !existing->isLink) {
    if (walk) {
      SyncFolder(source, target);
      OpenFolders.erase(folderId);
    }
    return;
  }
  ++CreatedFolderCount;
  try {
    CreateFolder(target);
  } catch (...) {
    // A folder that cannot be created is recorded below.
  }
  const std::optional<DirEntry> made = LookUp(t, name);
  const bool isFolder = made && made->isDirectory && !made->isLink;
  if (!isFolder) {
    WriteProtocolLine("FEHLER: Neuer Ordner konnte nicht angelegt werden: " + target);
    MissingFolders.emplace_back(source, target);
  }
  // The files of the folder are still tried one by one, each failing on its
  // own; only a link that survived its removal is never entered.
  if (walk && !(made && made->isLink)) SyncFolder(source, target);
  if (walk) OpenFolders.erase(folderId);
}

void cSyncFiles::SyncFile(const std::string& s, const std::string& t, const DirEntry& sourceEntry,
                          std::optional<DirEntry> existing) {
  ++FileCount;
  const std::string& name = sourceEntry.name;
  ShowProgress(name);

  bool copy = false;
  if (existing && existing->isLink) {
    // A link in the target is no copy of anything: it is replaced, and the
    // copy must not write through it to the file it leads to.
    platform::Fs().DeleteFile(t + name);
    existing = LookUp(t, name);
  }
  const int32_t size = Size32(sourceEntry.size);
  if (!existing) {
    copy = true;
  } else if (size != Size32(existing->size)) {
    WriteProtocolLine("Update von Datei '" + name + "' notwendig, da Grösse unterschiedlich ist: " +
                      std::to_string(size) + " <> " + std::to_string(Size32(existing->size)));
    copy = true;
  } else if (sourceEntry.lastWriteNs != existing->lastWriteNs) {
    const uint32_t sourceStamp = platform::ToLocalDosDateTime(sourceEntry.lastWriteNs);
    const uint32_t targetStamp = platform::ToLocalDosDateTime(existing->lastWriteNs);
    if (!IsSameFileTime(sourceStamp, targetStamp)) {
      WriteProtocolLine("Update von Datei '" + name +
                        "' notwendig, da Zeitstempel unterschiedlich ist: " +
                        StampText(sourceStamp) + " <> " + StampText(targetStamp));
      copy = true;
    }
  }
  // Same size and time: copied only when the entry found is no file.
  if (!copy && existing) copy = existing->isDirectory || existing->isLink;
  if (!copy) return CountDone(sourceEntry.size);

  const std::string source = s + name;
  const std::string target = t + name;
  WriteProtocolLine("Datei kopieren: " + source + " > " + target);
  ProcessMessages();
  const auto done = [this, source, target, bytes = sourceEntry.size](bool copied) {
    CountDoneNow(bytes);
    if (copied) {
      ++UpdatedFileCount;
    } else {
      FailedFiles.emplace_back(source, target);
      AppendProtocolLine("FEHLER: 1. Kopiervorgang fehlgeschlagen von Datei: " + target);
    }
  };
  if (Window)
    Window->Copy([source, target] { return CopyFirstOrSecond(source, target); }, done);
  else
    done(CopyFirstOrSecond(source, target));
}

void cSyncFiles::RemoveSurplus(const std::string& t, const std::vector<DirEntry>& sourceEntries,
                               const std::vector<DirEntry>& targetEntries,
                               const std::vector<bool>& claimed) {
  const std::string lockName = GetLockFilePath("");
  const std::string infoName = GetInfoFilePath("");
  // The source names without letter case; made only when a target entry
  // has no source entry of exactly its name.
  std::optional<SourceNamesIgnoringCase> names;
  for (size_t i = 0; i < targetEntries.size(); ++i) {
    const DirEntry& entry = targetEntries[i];
    const std::string& name = entry.name;
    // A blank name is skipped only on the source side: in the target it
    // mirrors nothing and is surplus.
    if (claimed[i] || name.empty() || name == "." || name == "..") continue;
    if (!names) names.emplace(sourceEntries);
    if (names->Spells(t, entry)) continue;
    ProcessMessages();
    // The marker files stay in every folder, the protocol file only at the top.
    const std::string target = t + name;
    if (name == lockName || name == infoName || target == ProtocolPath) continue;
    try {
      // A link is removed as a link, whatever it leads to (or if it leads
      // nowhere); the delete never follows it.
      if (entry.isDirectory && (entry.isLink || FolderExists(target))) {
        FileOperation(platform::kFoDelete, kDeleteFolderFlags, target, "");
        ++DeletedFolderCount;
        WriteProtocolLine("Überzähliger Ordner mit Inhalt gelöscht: " + target);
      } else if (!entry.isDirectory && (entry.isLink || FileExists(target))) {
        FileOperation(platform::kFoDelete, kDeleteFileFlags, target, "");
        ++DeletedFileCount;
        WriteProtocolLine("Überzählige Datei gelöscht: " + target);
      }
    } catch (...) {
      // A surplus entry that raises is left for the next run.
    }
  }
}

bool cSyncFiles::RetryFailedFiles() {
  if (FailedFiles.empty()) return true;
  WriteProtocolLine(std::to_string(FailedFiles.size()) +
                    " fehlgeschlagene Datei nun wiederholt kopieren...");
  bool result = true;
  // From the last entry to the first, so that removing one keeps the
  // positions of those still to come.
  for (size_t i = FailedFiles.size(); i-- > 0;) {
    const auto [source, target] = FailedFiles[i];
    ShowProgress(ExtractFileName(source));
    if (CopyFirstOrSecond(source, target) || CopyThird(source, target)) {
      ++UpdatedFileCount;
      FailedFiles.erase(FailedFiles.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    WriteProtocolLine("FEHLER: Auch 2. Kopiervorgang fehlgeschlagen von Datei: " + target);
    if (!ErrorShown) ReportError("Datei konnte nicht kopiert werden:" + source + " nach " + target);
    result = false;
  }
  return result;
}

bool cSyncFiles::CopyThird(const std::string& src, const std::string& dst) {
  try {
    if (FileExists(dst)) platform::Fs().DeleteFile(dst);
    if (FileExists(dst)) {
      WriteProtocolLine(
          "FEHLER: Bisherige Datei konnte vorab nicht gelöscht und somit nicht ersetzt werden: " +
          dst);
      return false;
    }
    // A copy that reports failure counts as failed even when it left a
    // (possibly partial) file behind.
    if (!platform::Fs().CopyFile(src, dst, false) || !FileExists(dst)) return false;
    WriteProtocolLine("Erst im 3. Versuch nach dem Löschen der Datei erfolgreich kopiert: " + dst);
    return true;
  } catch (...) {
    return false;
  }
}

void cSyncFiles::InWalkOrder(std::function<void()> step) {
  if (Window)
    Window->Then(std::move(step));
  else
    step();
}

void cSyncFiles::ShowProgress(const std::string& name) {
  if (!StatusLabel) return;
  InWalkOrder([this, name, fileCount = FileCount] { ShowProgressNow(name, fileCount); });
}

void cSyncFiles::ShowProgressNow(const std::string& name, int32_t fileCount) {
  bool due = LastShownUpdatedCount != UpdatedFileCount || fileCount % 100 == 0;
  std::string text;
  if (LowerAscii(name).find(".exe") != std::string::npos) {
    text = LowerAscii(name) == "fernwartung.exe" ? "Fernwartung" : name;
    // Only the lower-case extension is hidden behind the general word.
    if (text.find(".exe") != std::string::npos) text = "Programmdatei";
    due = true;
  } else if (due) {
    text = std::to_string(UpdatedFileCount) + (UpdatedFileCount == 1 ? " Datei" : " Dateien") +
           " ersetzt";
  }
  if (!due) return;
  StatusLabel->SetCaption("Lokaler Cache wird aktualisiert...  (" + text + ")");
  LastShownUpdatedCount = UpdatedFileCount;
}

void cSyncFiles::WriteProtocolLine(const std::string& line) {
  if (WriteProtocol) InWalkOrder([this, line] { AppendProtocolLine(line); });
}

void cSyncFiles::AppendProtocolLine(const std::string& line) {
  if (!WriteProtocol) return;
  try {
    // A protocol that cannot be opened yet is tried again at the next line.
    if (!Protocol) Protocol = platform::Fs().OpenForAppend(ProtocolPath);
    if (Protocol) Protocol->Append(line + "\r\n");
  } catch (...) {
    // A line that cannot be written is lost; the run goes on.
  }
}

void cSyncFiles::CountDone(uint64_t bytes) {
  if (ShowsTransfer()) InWalkOrder([this, bytes] { CountDoneNow(bytes); });
}

void cSyncFiles::CountDoneNow(uint64_t bytes) {
  if (!ShowsTransfer()) return;
  ++Transfer.filesDone;
  Transfer.bytesDone += static_cast<int64_t>(bytes);
  StatusLabel->SetTransfer(Transfer);
}

void cSyncFiles::ReportError(const std::string& message) {
  if (ErrorShown) return;
  ErrorShown = true;
  WriteProtocolLine("FEHLER: " + message);
  if (StatusLabel)
    StatusLabel->ShowError(message, kMbOk | kMbIconHand, kErrorCaption);
  else
    ShowMessageBox(message, kMbOk | kMbIconHand, kErrorCaption);
}

void cSyncFiles::ProcessMessages() {
  if (StatusLabel) StatusLabel->ProcessMessages();
}
