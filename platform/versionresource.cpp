#include "platform/versionresource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fsinternal.h"
#include "platform/pathmap.h"

namespace platform {
namespace {

// The root's length field is 16 bits wide, so no block is longer.
constexpr uint64_t kMaxBlockBytes = 0xFFFF;
// Limits for tables read from a file: far above what real executables carry,
// low enough that a forged count cannot make us read or loop for long.
constexpr uint64_t kMaxSections = 0xFFFF;
constexpr uint64_t kMaxSectionNames = 1 << 20;
constexpr uint64_t kMaxResourceEntries = 0x1000;
// The end of a program file asked for as soon as it is opened.
constexpr uint64_t kTailBytes = 16 * 1024;

// ---------------------------------------------------------------------------
// Byte access

uint16_t Le16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

uint32_t Le32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(Le16(b, at)) | static_cast<uint32_t>(Le16(b, at + 2)) << 16;
}

// Reads of fixed width in the byte order of an ELF file.
struct Endian {
  bool big = false;
  uint64_t Get(std::string_view b, size_t at, int width) const {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      const uint64_t byte = static_cast<uint8_t>(b[at + i]);
      v |= big ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
    }
    return v;
  }
};

size_t Align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// A readable range of bytes: a file read piece by piece, or a buffer.
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t Size() const = 0;
  // Exactly `length` bytes at `offset`; nullopt when they are not all there.
  virtual std::optional<std::string> Read(uint64_t offset, uint64_t length) = 0;

 protected:
  bool Fits(uint64_t offset, uint64_t length) const {
    return offset <= Size() && length <= Size() - offset;
  }
};

class BufferSource : public Source {
 public:
  explicit BufferSource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  std::optional<std::string> Read(uint64_t offset, uint64_t length) override {
    if (!Fits(offset, length)) return std::nullopt;
    return std::string(bytes_.substr(offset, length));
  }

 private:
  std::string_view bytes_;
};

class FileSource : public Source {
 public:
  explicit FileSource(const std::string& hostPath) {
    // O_NONBLOCK keeps a FIFO planted under a program's name from blocking
    // the open; only regular files are read.
    fd_ = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) return;
    struct stat st{};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    // A program's section table, and with it the version block, lies at the
    // end of the file: asked for now, that read goes out beside the read of
    // the header instead of after it, which on a share saves a round trip.
    const uint64_t tail = std::min<uint64_t>(size_, kTailBytes);
    ::posix_fadvise(fd_, static_cast<off_t>(size_ - tail), static_cast<off_t>(tail),
                    POSIX_FADV_WILLNEED);
  }
  ~FileSource() override { fsinternal::CloseWithoutWaiting(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const override { return size_; }
  std::optional<std::string> Read(uint64_t offset, uint64_t length) override {
    if (fd_ < 0 || !Fits(offset, length)) return std::nullopt;
    std::string out(length, '\0');
    uint64_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, out.data() + done, length - done,
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // The file may have shrunk since fstat: a short read is a failure.
      if (n <= 0) return std::nullopt;
      done += static_cast<uint64_t>(n);
    }
    return out;
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// ---------------------------------------------------------------------------
// The VS_VERSIONINFO node walk

// One node: WORD length, WORD value length, WORD type, NUL-terminated UTF-16
// key, padding to 32 bits, value, padding, children. Offsets are relative to
// the block, whose start is 32-bit aligned.
struct Node {
  size_t begin = 0;
  size_t end = 0;
  uint16_t type = 0;
  std::string_view key;  // UTF-16LE without terminator
  size_t valueBegin = 0;
  size_t valueEnd = 0;
  size_t childrenBegin = 0;
};

std::optional<Node> ReadNode(std::string_view block, size_t at, size_t limit) {
  if (limit > block.size() || at > limit || limit - at < 6) return std::nullopt;
  const size_t length = Le16(block, at);
  if (length < 6 || length > limit - at) return std::nullopt;
  Node node;
  node.begin = at;
  node.end = at + length;
  const uint16_t valueLength = Le16(block, at + 2);
  node.type = Le16(block, at + 4);
  size_t keyEnd = at + 6;
  while (true) {
    if (node.end - keyEnd < 2) return std::nullopt;  // key without terminator
    if (Le16(block, keyEnd) == 0) break;
    keyEnd += 2;
  }
  node.key = block.substr(at + 6, keyEnd - (at + 6));
  // Text values count UTF-16 units, binary values bytes.
  const size_t valueBytes = node.type == 1 ? size_t{valueLength} * 2 : size_t{valueLength};
  node.valueBegin = std::min(Align4(keyEnd + 2), node.end);
  node.valueEnd = std::min(node.valueBegin + valueBytes, node.end);
  node.childrenBegin = std::min(Align4(node.valueBegin + valueBytes), node.end);
  return node;
}

// Calls `visit` for each child of `parent` until it returns false. Every
// child is at least 6 bytes long and lies within its parent, so the walk
// ends after at most a sixth of the parent's length.
template <typename Visit>
void ForEachChild(std::string_view block, const Node& parent, Visit visit) {
  size_t at = parent.childrenBegin;
  while (at < parent.end) {
    const std::optional<Node> child = ReadNode(block, at, parent.end);
    if (!child) return;
    if (!visit(*child)) return;
    at = Align4(child->end);
  }
}

bool KeyEquals(std::string_view keyUtf16, std::string_view name) {
  const std::string key = Utf16LeToUtf8(keyUtf16);
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(key[i]) != lower(name[i])) return false;
  }
  return true;
}

std::optional<Node> FindNode(std::string_view block, std::string_view path) {
  std::optional<Node> node = ReadNode(block, 0, block.size());
  size_t pos = 0;
  while (node && pos < path.size()) {
    const size_t sep = path.find('\\', pos);
    const std::string_view part =
        path.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
    pos = sep == std::string_view::npos ? path.size() : sep + 1;
    if (part.empty()) continue;
    std::optional<Node> found;
    ForEachChild(block, *node, [&](const Node& child) {
      if (KeyEquals(child.key, part)) found = child;
      return !found;
    });
    node = found;
  }
  return node;
}

std::string TextUpToNul(std::string_view utf16) {
  size_t units = 0;
  while (units * 2 + 1 < utf16.size() && Le16(utf16, units * 2) != 0) ++units;
  return Utf16LeToUtf8(utf16.substr(0, units * 2));
}

// ---------------------------------------------------------------------------
// PE: DOS header, PE header, section table, resource tree type 16

struct PeSection {
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawPointer = 0;
  std::string name;
};

// File offset and bytes available in the file for a relative virtual address.
std::optional<std::pair<uint64_t, uint64_t>> MapRva(const std::vector<PeSection>& sections,
                                                    uint32_t rva) {
  for (const PeSection& s : sections) {
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
      const uint32_t delta = rva - s.virtualAddress;
      return std::make_pair(uint64_t{s.rawPointer} + delta, uint64_t{s.rawSize} - delta);
    }
  }
  return std::nullopt;
}

// The entry of one resource directory chosen by `pick` (given id and whether
// the entry is named); returns the entry's data word.
template <typename Pick>
std::optional<uint32_t> PickResourceEntry(Source& src, uint64_t base, uint64_t areaSize,
                                          uint32_t dirOffset, Pick pick) {
  if (dirOffset > areaSize || areaSize - dirOffset < 16) return std::nullopt;
  const std::optional<std::string> head = src.Read(base + dirOffset, 16);
  if (!head) return std::nullopt;
  uint64_t count = uint64_t{Le16(*head, 12)} + Le16(*head, 14);
  count = std::min<uint64_t>({count, kMaxResourceEntries, (areaSize - dirOffset - 16) / 8});
  const std::optional<std::string> entries = src.Read(base + dirOffset + 16, count * 8);
  if (!entries) return std::nullopt;
  std::optional<uint32_t> chosen;
  int chosenRank = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t id = Le32(*entries, i * 8);
    const int rank = pick(id & 0x7FFFFFFF, (id & 0x80000000) != 0);
    if (rank > chosenRank) {
      chosenRank = rank;
      chosen = Le32(*entries, i * 8 + 4);
    }
  }
  return chosen;
}

std::optional<std::string> FindPeVersionBlock(Source& src) {
  const std::optional<std::string> dos = src.Read(0, 64);
  if (!dos || dos->compare(0, 2, "MZ") != 0) return std::nullopt;
  const uint64_t peAt = Le32(*dos, 0x3C);
  const std::optional<std::string> pe = src.Read(peAt, 24);
  if (!pe || pe->compare(0, 4, std::string_view("PE\0\0", 4)) != 0) return std::nullopt;
  const uint16_t sectionCount = Le16(*pe, 6);
  const uint16_t optionalSize = Le16(*pe, 20);
  const std::optional<std::string> opt = src.Read(peAt + 24, optionalSize);
  if (!opt || optionalSize < 2) return std::nullopt;

  // The resource directory is data directory 2; its place depends on
  // whether the image is PE32 or PE32+.
  uint32_t rsrcRva = 0;
  const uint16_t magic = Le16(*opt, 0);
  const size_t dirs = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
  if (dirs != 0 && optionalSize >= dirs && Le32(*opt, dirs - 4) > 2 && optionalSize >= dirs + 24)
    rsrcRva = Le32(*opt, dirs + 16);

  const std::optional<std::string> table =
      src.Read(peAt + 24 + optionalSize, uint64_t{sectionCount} * 40);
  if (!table) return std::nullopt;
  std::vector<PeSection> sections;
  for (size_t i = 0; i < sectionCount; ++i) {
    const size_t at = i * 40;
    PeSection s;
    s.name = table->substr(at, 8);
    s.name.resize(strnlen(s.name.c_str(), 8));
    s.virtualAddress = Le32(*table, at + 12);
    s.rawSize = Le32(*table, at + 16);
    s.rawPointer = Le32(*table, at + 20);
    sections.push_back(s);
  }
  if (rsrcRva == 0) {
    for (const PeSection& s : sections)
      if (s.name == ".rsrc") rsrcRva = s.virtualAddress;
    if (rsrcRva == 0) return std::nullopt;
  }
  const auto area = MapRva(sections, rsrcRva);
  if (!area) return std::nullopt;
  const auto [base, areaSize] = *area;

  // Type directory: the numbered type 16; name directory: id 1 if present,
  // else the first entry; language directory: the first entry. Each step
  // must lead to a subdirectory and the last to a data entry, so the walk has
  // exactly three levels whatever the offsets point at.
  auto typeVersion = [](uint32_t id, bool named) { return !named && id == 16 ? 1 : 0; };
  int seen = 0;
  auto nameOne = [&seen](uint32_t id, bool named) { return !named && id == 1 ? 3 : ++seen == 1 ? 2 : 0; };
  int seenLang = 0;
  auto firstLanguage = [&seenLang](uint32_t, bool) { return ++seenLang == 1 ? 1 : 0; };

  std::optional<uint32_t> entry = PickResourceEntry(src, base, areaSize, 0, typeVersion);
  if (!entry || !(*entry & 0x80000000)) return std::nullopt;
  entry = PickResourceEntry(src, base, areaSize, *entry & 0x7FFFFFFF, nameOne);
  if (!entry || !(*entry & 0x80000000)) return std::nullopt;
  entry = PickResourceEntry(src, base, areaSize, *entry & 0x7FFFFFFF, firstLanguage);
  if (!entry || (*entry & 0x80000000) || *entry > areaSize || areaSize - *entry < 16)
    return std::nullopt;
  const std::optional<std::string> data = src.Read(base + *entry, 16);
  if (!data) return std::nullopt;
  const uint32_t dataRva = Le32(*data, 0);
  const uint64_t dataSize = Le32(*data, 4);
  const auto place = MapRva(sections, dataRva);
  if (!place) return std::nullopt;
  return src.Read(place->first, std::min<uint64_t>({dataSize, place->second, kMaxBlockBytes}));
}

// ---------------------------------------------------------------------------
// ELF: header, section table, section names, ".versioninfo"

std::optional<std::string> FindElfVersionBlock(Source& src) {
  const std::optional<std::string> ident = src.Read(0, 16);
  if (!ident || ident->compare(0, 4, "\x7f" "ELF") != 0) return std::nullopt;
  const bool is64 = (*ident)[4] == 2;
  if (!is64 && (*ident)[4] != 1) return std::nullopt;
  if ((*ident)[5] != 1 && (*ident)[5] != 2) return std::nullopt;
  const Endian e{(*ident)[5] == 2};
  const std::optional<std::string> h = src.Read(0, is64 ? 64 : 52);
  if (!h) return std::nullopt;

  const int word = is64 ? 8 : 4;
  const uint64_t shoff = e.Get(*h, is64 ? 40 : 32, word);
  const uint64_t shentsize = e.Get(*h, is64 ? 58 : 46, 2);
  uint64_t shnum = e.Get(*h, is64 ? 60 : 48, 2);
  uint64_t shstrndx = e.Get(*h, is64 ? 62 : 50, 2);
  const uint64_t minEntry = is64 ? 64 : 40;
  // Entries larger than the format's own are allowed (extra fields), within
  // reason: together with the count they bound the table we read.
  if (shoff == 0 || shentsize < minEntry || shentsize > 4 * minEntry) return std::nullopt;

  // Field offsets within one section header.
  const size_t oName = 0, oType = 4;
  const size_t oOffset = is64 ? 24 : 16, oSize = is64 ? 32 : 20, oLink = is64 ? 40 : 24;
  // Many sections: the real count and the name table index sit in entry 0.
  if (shnum == 0 || shstrndx == 0xFFFF) {
    const std::optional<std::string> first = src.Read(shoff, minEntry);
    if (!first) return std::nullopt;
    if (shnum == 0) shnum = e.Get(*first, oSize, word);
    if (shstrndx == 0xFFFF) shstrndx = e.Get(*first, oLink, 4);
  }
  if (shnum == 0 || shnum > kMaxSections || shstrndx >= shnum) return std::nullopt;
  const std::optional<std::string> table = src.Read(shoff, shnum * shentsize);
  if (!table) return std::nullopt;

  auto field = [&](uint64_t index, size_t at, int width) {
    return e.Get(*table, index * shentsize + at, width);
  };
  constexpr uint32_t kNoBits = 8;
  if (field(shstrndx, oType, 4) == kNoBits) return std::nullopt;
  const std::optional<std::string> names =
      src.Read(field(shstrndx, oOffset, word),
               std::min(field(shstrndx, oSize, word), kMaxSectionNames));
  if (!names) return std::nullopt;

  static constexpr std::string_view kName(".versioninfo\0", 13);
  for (uint64_t i = 1; i < shnum; ++i) {
    const uint64_t nameAt = field(i, oName, 4);
    if (nameAt > names->size() || names->size() - nameAt < kName.size()) continue;
    if (names->compare(nameAt, kName.size(), kName) != 0) continue;
    if (field(i, oType, 4) == kNoBits) return std::nullopt;
    return src.Read(field(i, oOffset, word), std::min(field(i, oSize, word), kMaxBlockBytes));
  }
  return std::nullopt;
}

std::optional<std::string> FindBlock(Source& src) {
  const std::optional<std::string> magic = src.Read(0, 4);
  if (!magic) return std::nullopt;
  if (magic->compare(0, 2, "MZ") == 0) return FindPeVersionBlock(src);
  if (magic->compare(0, 4, "\x7f" "ELF") == 0) return FindElfVersionBlock(src);
  return std::nullopt;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::string& out, uint32_t cp) {
  auto unit = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  if (cp < 0x10000) {
    unit(cp);
  } else {
    cp -= 0x10000;
    unit(0xD800 | cp >> 10);
    unit(0xDC00 | (cp & 0x3FF));
  }
}

}  // namespace

// ---------------------------------------------------------------------------

std::optional<VersionResource> VersionResource::FromBlock(std::string_view bytes) {
  const std::optional<Node> root = ReadNode(bytes, 0, bytes.size());
  if (!root || !KeyEquals(root->key, "VS_VERSION_INFO")) return std::nullopt;
  return VersionResource(std::string(bytes.substr(0, root->end)));
}

std::optional<FixedFileInfo> VersionResource::FixedInfo() const {
  const std::optional<Node> root = ReadNode(block_, 0, block_.size());
  if (!root || root->valueEnd - root->valueBegin < 52) return std::nullopt;
  const std::string_view v = std::string_view(block_).substr(root->valueBegin, 52);
  if (Le32(v, 0) != kFixedFileInfoSignature) return std::nullopt;
  FixedFileInfo info;
  uint32_t* fields[] = {&info.fileVersionMS,  &info.fileVersionLS, &info.productVersionMS,
                        &info.productVersionLS, &info.fileFlagsMask, &info.fileFlags,
                        &info.fileOS,          &info.fileType,      &info.fileSubtype,
                        &info.fileDateMS,      &info.fileDateLS};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = Le32(v, 8 + 4 * i);
  return info;
}

std::vector<VersionTranslation> VersionResource::Translations() const {
  std::vector<VersionTranslation> result;
  const std::optional<std::string> value = QueryValue("\\VarFileInfo\\Translation");
  if (!value) return result;
  for (size_t at = 0; at + 4 <= value->size(); at += 4)
    result.push_back({Le16(*value, at), Le16(*value, at + 2)});
  return result;
}

std::optional<std::string> VersionResource::QueryValue(std::string_view subBlock) const {
  const std::optional<Node> node = FindNode(block_, subBlock);
  if (!node) return std::nullopt;
  return block_.substr(node->valueBegin, node->valueEnd - node->valueBegin);
}

std::optional<std::string> VersionResource::QueryString(std::string_view subBlock) const {
  const std::optional<std::string> value = QueryValue(subBlock);
  if (!value) return std::nullopt;
  return TextUpToNul(*value);
}

std::vector<VersionStringValue> VersionResource::Strings() const {
  std::vector<VersionStringValue> result;
  const std::string_view block = block_;
  const std::optional<Node> info = FindNode(block, "\\StringFileInfo");
  if (!info) return result;
  ForEachChild(block, *info, [&](const Node& table) {
    const std::string tableKey = Utf16LeToUtf8(table.key);
    ForEachChild(block, table, [&](const Node& value) {
      result.push_back({tableKey, Utf16LeToUtf8(value.key),
                        TextUpToNul(block.substr(value.valueBegin, value.valueEnd - value.valueBegin))});
      return true;
    });
    return true;
  });
  return result;
}

std::optional<std::string> FindVersionBlock(std::string_view image) {
  BufferSource src(image);
  return FindBlock(src);
}

std::optional<VersionResource> ReadVersionResourceAtHostPath(const std::string& hostPath) {
  FileSource src(hostPath);
  if (!src.IsOpen()) return std::nullopt;
  const std::optional<std::string> block = FindBlock(src);
  if (!block) return std::nullopt;
  return VersionResource::FromBlock(*block);
}

std::optional<VersionResource> ReadVersionResource(const std::string& windowsPath) {
  const std::optional<std::string> host = ToHostPath(windowsPath);
  if (!host) return std::nullopt;
  return ReadVersionResourceAtHostPath(*host);
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  const size_t units = bytes.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    uint32_t cp = Le16(bytes, i * 2);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
      const uint32_t low = Le16(bytes, (i + 1) * 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf8ToUtf16Le(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    int extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead <= 0xDF ? 1
              : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : -1;
    uint32_t cp = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const uint8_t c = static_cast<uint8_t>(text[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = cp << 6 | (c & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are invalid.
    if (ok && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      AppendUtf16(out, 0xFFFD);
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

}  // namespace platform
