/*
 * Builds version resource blocks from a VersionSpec and puts them into PE and ELF files.
 * BuildVersionBlock assembles the node tree from the leaves up and returns the bytes as a string,
 * which is empty when a node is too long for its length field, so callers test for that before
 * touching a file. The PE path computes a whole new image around the block and writes it in one
 * pass. The ELF path works in two stages: a complete ELF file is written or copied and closed
 * first, then EmbedVersionBlockInElf reopens it by path and adds the block as a section. Numbers
 * are stored byte by byte in little-endian order, whatever the host's own order is.
 */
#include "platform/versionwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/versionresource.h"

namespace platform {
namespace {

void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v));
  Put16(s, static_cast<uint16_t>(v >> 16));
}
void Put64(std::string& s, uint64_t v) {
  Put32(s, static_cast<uint32_t>(v));
  Put32(s, static_cast<uint32_t>(v >> 32));
}
// Overwrites two bytes that must already exist; MakeNode uses it to fill in a node's header once
// the final size is known.
void Set16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void SetN(std::string& s, size_t at, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) s[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}
// The cast to uint8_t keeps bytes from 0x80 up from being sign-extended into the higher bytes.
// Nothing is bounds-checked here, so the caller must know that at + width lies within the string.
uint64_t GetN(std::string_view s, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= uint64_t{static_cast<uint8_t>(s[at + i])} << (8 * i);
  return v;
}
void PadTo(std::string& s, size_t alignment) {
  while (s.size() % alignment != 0) s += '\0';
}
// Works for any alignment above zero, not only powers of two. 0x201 at 0x200 gives 0x400, while 0
// and exact multiples stay as they are.
uint64_t AlignUp(uint64_t n, uint64_t alignment) { return (n + alignment - 1) / alignment * alignment; }

// ---------------------------------------------------------------------------
// VS_VERSIONINFO

// One node. Nodes start 32-bit aligned within the block, so padding relative
// to the node's own start is padding relative to the block. `tooLong` is set
// when a length does not fit its 16-bit field.
std::string MakeNode(std::string_view key, uint16_t type, std::string_view value,
                     uint16_t valueLength, const std::vector<std::string>& children,
                     bool& tooLong) {
  // The six bytes are the length, value length and type fields, filled in at the end. For the key
  // "Translation" the header, 22 key bytes and the terminator make 30 bytes, padded to 32, where
  // the value starts.
  std::string node(6, '\0');
  node += Utf8ToUtf16Le(key);
  node.append(2, '\0');
  PadTo(node, 4);
  node += value;
  for (const std::string& child : children) {
    // Padding goes in front of a child, never behind the last one, so a node's length ends at its
    // own last byte and the parent supplies the gap to the next sibling.
    PadTo(node, 4);
    node += child;
  }
  // The flag is only ever set, so one variable can serve a whole tree. It also covers valueLength:
  // a value too big for that 16-bit field makes the node itself exceed 0xFFFF bytes.
  if (node.size() > 0xFFFF) tooLong = true;
  Set16(node, 0, static_cast<uint16_t>(node.size()));
  Set16(node, 2, valueLength);
  Set16(node, 4, type);
  return node;
}

uint32_t High(const std::array<uint16_t, 4>& v) { return uint32_t{v[0]} << 16 | v[1]; }
uint32_t Low(const std::array<uint16_t, 4>& v) { return uint32_t{v[2]} << 16 | v[3]; }

// Produces the 13 fields of 4 bytes, 52 bytes in all, in the fixed order of VS_FIXEDFILEINFO. A
// spec without a product version repeats the file version there.
std::string FixedInfoBytes(const VersionSpec& spec) {
  const std::array<uint16_t, 4> product = spec.productVersion.value_or(spec.fileVersion);
  std::string v;
  Put32(v, kFixedFileInfoSignature);
  Put32(v, 0x00010000);  // structure version 1.0
  Put32(v, High(spec.fileVersion));
  Put32(v, Low(spec.fileVersion));
  Put32(v, High(product));
  Put32(v, Low(product));
  Put32(v, spec.flagsMask);
  Put32(v, spec.flags);
  Put32(v, 0x00040004);  // 32-bit Windows on NT
  Put32(v, 1);           // an application
  Put32(v, 0);
  Put32(v, 0);
  Put32(v, 0);
  return v;
}

// ---------------------------------------------------------------------------
// Files

struct Fd {
  // -1 means no descriptor is held. The destructor closes whatever is left, so an Fd must be the
  // only owner of its descriptor, and code that closes by hand has to reset this field first.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Returns exactly `length` bytes or nothing: short reads are continued, and reaching the end of
// the file early counts as failure. A length of 0 gives an empty string without reading, which
// CopyElfWithVersion uses as its end mark. The buffer is allocated up front, so lengths taken from
// a file must be checked before the call.
std::optional<std::string> ReadAt(int fd, uint64_t offset, uint64_t length) {
  std::string out(length, '\0');
  uint64_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<uint64_t>(n);
  }
  return out;
}

bool WriteAt(int fd, uint64_t offset, std::string_view data) {
  uint64_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress is treated as failure, since retrying it could loop forever.
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

// Writes `count` real bytes of `fill` at `offset`, one mebibyte at a time.
bool WriteFiller(int fd, uint64_t offset, uint64_t count, char fill) {
  // One chunk is reused for every round, and the last round writes only a part of it: 2.5 MiB
  // takes two full chunks and one half. With a count of 0 the loop does not run.
  const std::string chunk(std::min<uint64_t>(count, 1 << 20), fill);
  while (count > 0) {
    const uint64_t n = std::min<uint64_t>(count, chunk.size());
    if (!WriteAt(fd, offset, std::string_view(chunk).substr(0, n))) return false;
    offset += n;
    count -= n;
  }
  return true;
}

bool WriteNewFile(const std::string& hostPath, mode_t mode, std::string_view head, uint64_t fillerBytes,
                  std::string_view tail) {
  Fd f;
  f.fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (f.fd < 0) return false;
  // The parts are placed by absolute offset, so offsets computed beforehand for the tail hold only
  // if `fillerBytes` here equals the value used in that computation.
  if (!WriteAt(f.fd, 0, head) || !WriteFiller(f.fd, head.size(), fillerBytes, '\xCC') ||
      !WriteAt(f.fd, head.size() + fillerBytes, tail))
    return false;
  // open() leaves the umask's mark on the mode; executables must stay 0755.
  return ::fchmod(f.fd, mode) == 0 && ::close(std::exchange(f.fd, -1)) == 0;
}

// ---------------------------------------------------------------------------
// ELF

constexpr uint32_t kShtProgbits = 1;
// Sections of this type occupy no bytes in the file, so their offset and size say nothing about
// where file data ends.
constexpr uint32_t kShtNobits = 8;
// The explicit length of 13 keeps the terminating NUL in the view. It is both the bytes to append
// to a name table and what makes a comparison match the whole name rather than a longer one that
// begins alike.
constexpr std::string_view kSectionName(".versioninfo\0", 13);

// Field places of the 32- and 64-bit layouts.
struct ElfLayout {
  bool is64;
  // Width in bytes of the fields that differ between the classes, such as addresses, offsets and
  // section sizes. It is passed as `width` to the field helpers.
  int word() const { return is64 ? 8 : 4; }
  size_t ehSize() const { return is64 ? 64 : 52; }
  size_t phoff() const { return is64 ? 32 : 28; }
  size_t shoff() const { return is64 ? 40 : 32; }
  size_t phentsize() const { return is64 ? 54 : 42; }
  size_t phnum() const { return is64 ? 56 : 44; }
  size_t shentsize() const { return is64 ? 58 : 46; }
  size_t shnum() const { return is64 ? 60 : 48; }
  size_t shstrndx() const { return is64 ? 62 : 50; }
  size_t shEntry() const { return is64 ? 64 : 40; }
  size_t phEntry() const { return is64 ? 56 : 32; }
  // Within a section header.
  size_t shName() const { return 0; }
  size_t shType() const { return 4; }
  size_t shFlags() const { return 8; }
  size_t shAddr() const { return is64 ? 16 : 12; }
  size_t shOffset() const { return is64 ? 24 : 16; }
  size_t shSize() const { return is64 ? 32 : 20; }
  size_t shLink() const { return is64 ? 40 : 24; }
  size_t shInfo() const { return is64 ? 44 : 28; }
  size_t shAlign() const { return is64 ? 48 : 32; }
  size_t shEntsize() const { return is64 ? 56 : 36; }
  // Within a program header.
  size_t pOffset() const { return is64 ? 8 : 4; }
  size_t pFilesz() const { return is64 ? 32 : 16; }
};

struct ElfFile {
  ElfLayout l{true};
  std::string header;
  std::string sections;  // the section header table
  uint64_t count = 0;
  uint64_t shstrndx = 0;
  uint64_t keepEnd = 0;  // end of everything the program or a kept section uses
};

// The stride is the layout's own entry size, which is valid only because embedding refuses files
// whose header states another one. `index` must be below e.count.
uint64_t ShField(const ElfFile& e, uint64_t index, size_t at, int width) {
  return GetN(e.sections, index * e.l.shEntry() + at, width);
}
// Changes only the table held in memory; the file sees it when the table is written out with the
// new tail.
void SetShField(ElfFile& e, uint64_t index, size_t at, uint64_t v, int width) {
  SetN(e.sections, index * e.l.shEntry() + at, v, width);
}

// Always returns false so that a check can report and leave in one statement. `error` may be null
// when the caller wants no message.
bool EmbedFail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// ---------------------------------------------------------------------------
// PE

struct PeParts {
  std::string headers;  // up to the first section's raw data
  std::string rsrc;     // the resource section's raw data
};

// Headers and resource section of a PE image whose resource section follows
// an optional filler section of `fillerBytes`.
PeParts BuildPe(std::string_view block, bool pe32Plus, uint64_t fillerBytes, uint16_t language) {
  constexpr uint32_t kFileAlign = 0x200, kSectionAlign = 0x1000;
  const uint16_t sectionCount = fillerBytes > 0 ? 2 : 1;
  const uint16_t optionalSize = pe32Plus ? 240 : 224;
  // Signature, file header, optional header and section headers add up to 368 bytes for PE32+ with
  // one section and 408 with two, so each case rounds up to 0x200.
  const uint32_t headersSize =
      static_cast<uint32_t>(AlignUp(0x40 + 4 + 20 + optionalSize + 40u * sectionCount, kFileAlign));
  const uint32_t fillerRaw = static_cast<uint32_t>(AlignUp(fillerBytes, kFileAlign));
  // The filler is mapped at 0x1000 and the resource section at the next free page. A filler of
  // 0x1234 bytes gives fillerRaw 0x1400, rsrcVa 0x3000 and, behind headers of 0x200, rsrcPtr
  // 0x1600.
  const uint32_t rsrcVa = static_cast<uint32_t>(AlignUp(kSectionAlign + fillerBytes, kSectionAlign));
  const uint32_t rsrcPtr = headersSize + fillerRaw;

  // Resource tree: type 16 -> id 1 -> language -> data entry -> block.
  PeParts p;
  std::string& r = p.rsrc;
  // Appends a directory with a single numbered entry: 16 bytes of header plus 8 of entry, 24 in
  // total. The targets below rely on this size.
  auto directory = [&r](uint32_t id, uint32_t target) {
    r.append(12, '\0');
    Put16(r, 0);  // named entries
    Put16(r, 1);  // numbered entries
    Put32(r, id);
    Put32(r, target);
  };
  // The high bit marks a target as another directory, and the rest is an offset from the start of
  // the section. The directories therefore sit at 0, 24 and 48, and the data entry at 72.
  directory(16, 0x80000000 | 24);
  directory(1, 0x80000000 | 48);
  directory(language, 72);
  // Unlike the offsets in the tree, a data entry holds an address relative to the image base. The
  // block begins at 88, after three directories of 24 bytes and this entry of 16.
  Put32(r, rsrcVa + 88);
  Put32(r, static_cast<uint32_t>(block.size()));
  Put32(r, 0);
  Put32(r, 0);
  r += block;
  // Taken before padding: the virtual size and the data directory state the real length, while the
  // section's raw size must be the padded one.
  const uint32_t rsrcSize = static_cast<uint32_t>(r.size());
  PadTo(r, kFileAlign);

  std::string& h = p.headers;
  h = "MZ";
  h.resize(0x3C, '\0');
  // The field at 0x3C holds the file offset of the PE signature, which follows directly at 0x40.
  Put32(h, 0x40);
  h.append("PE\0\0", 4);
  Put16(h, pe32Plus ? 0x8664 : 0x014C);
  Put16(h, sectionCount);
  Put32(h, 0);  // time stamp
  Put32(h, 0);  // symbol table
  Put32(h, 0);
  Put16(h, optionalSize);
  Put16(h, pe32Plus ? 0x0022 : 0x0102);  // executable image; large address aware / 32-bit
  Put16(h, pe32Plus ? 0x20B : 0x10B);
  h.append(2, '\0');  // linker version
  Put32(h, fillerRaw);
  Put32(h, rsrcSize);
  Put32(h, 0);
  Put32(h, 0);  // no entry point: the image is never run
  Put32(h, kSectionAlign);
  // PE32 has a 4-byte base-of-data field and a 4-byte image base where PE32+ has one 8-byte image
  // base, so both forms reach the next field at the same offset.
  if (pe32Plus) {
    Put64(h, 0x140000000);
  } else {
    Put32(h, rsrcVa);
    Put32(h, 0x400000);
  }
  Put32(h, kSectionAlign);
  Put32(h, kFileAlign);
  Put16(h, 6);  // operating system version
  Put16(h, 0);
  Put32(h, 0);  // image version
  Put16(h, 6);  // subsystem version
  Put16(h, 0);
  Put32(h, 0);
  Put32(h, static_cast<uint32_t>(AlignUp(rsrcVa + rsrcSize, kSectionAlign)));
  Put32(h, headersSize);
  Put32(h, 0);  // checksum
  Put16(h, 2);  // GUI subsystem
  Put16(h, 0);
  // Stack and heap reserve and commit sizes. They are 8 bytes each in PE32+ and 4 in PE32, which
  // accounts for the 16 bytes between the optional header sizes 240 and 224.
  for (int i = 0; i < 4; ++i) pe32Plus ? Put64(h, 0x100000) : Put32(h, 0x100000);
  Put32(h, 0);
  Put32(h, 16);  // data directories
  for (int i = 0; i < 16; ++i) {
    // Entry 2 is the resource directory, the place where a reader starts looking for the tree.
    Put32(h, i == 2 ? rsrcVa : 0);
    Put32(h, i == 2 ? rsrcSize : 0);
  }
  auto section = [&h](const char* name, uint32_t virtualSize, uint32_t va, uint32_t rawSize,
                      uint32_t rawPtr, uint32_t characteristics) {
    // Section names fill exactly 8 bytes, padded with NULs.
    std::string n(name);
    n.resize(8, '\0');
    h += n;
    Put32(h, virtualSize);
    Put32(h, va);
    Put32(h, rawSize);
    Put32(h, rawPtr);
    h.append(12, '\0');
    Put32(h, characteristics);
  };
  if (fillerBytes > 0)
    section(".text", static_cast<uint32_t>(fillerBytes), kSectionAlign, fillerRaw, headersSize,
            0x60000020);  // code, execute, read
  section(".rsrc", rsrcSize, rsrcVa, static_cast<uint32_t>(r.size()), rsrcPtr,
          0x40000040);  // initialised data, read
  // Fills the headers up to the offset promised in the section table, so the raw data can simply
  // be written after them.
  h.resize(headersSize, '\0');
  return p;
}

// ---------------------------------------------------------------------------
// A tiny ELF program

// Machine code that ends the process with exit code 0, with its ELF machine
// number, for the host's processor in 64- or 32-bit form.
std::optional<std::pair<uint16_t, std::string>> ExitCode(bool elf64) {
#if defined(__x86_64__)
  // The lengths are given explicitly because the code contains NUL bytes, at which a plain string
  // literal conversion would stop.
  if (elf64)  // mov eax, 60; xor edi, edi; syscall
    return std::make_pair(uint16_t{62}, std::string("\xB8\x3C\x00\x00\x00\x31\xFF\x0F\x05", 9));
  // mov eax, 1; xor ebx, ebx; int 0x80
  return std::make_pair(uint16_t{3}, std::string("\xB8\x01\x00\x00\x00\x31\xDB\xCD\x80", 9));
#elif defined(__aarch64__)
  // On this processor only the 64-bit form exists; asking for the other makes WriteElfWithVersion
  // fail before it creates a file.
  if (!elf64) return std::nullopt;
  // mov x0, #0; mov x8, #93; svc #0
  return std::make_pair(uint16_t{183},
                        std::string("\x00\x00\x80\xD2\xA8\x0B\x80\xD2\x01\x00\x00\xD4", 12));
#else
  (void)elf64;
  return std::nullopt;
#endif
}

void PutN(std::string& s, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
}

}  // namespace

// ---------------------------------------------------------------------------

std::optional<std::array<uint16_t, 4>> ParseFileVersion(std::string_view text) {
  // Parts that are not given stay 0, so "1.2" yields 1.2.0.0.
  std::array<uint16_t, 4> parts{};
  size_t count = 0;
  size_t pos = 0;
  while (true) {
    // Reached with four parts stored only when another dot followed the fourth, so "1.2.3.4.5" is
    // refused.
    if (count == 4) return std::nullopt;
    const size_t dot = std::min(text.find('.', pos), text.size());
    const std::string_view part = text.substr(pos, dot - pos);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Each part must be made of digits to its end and fit 16 bits. An empty text, "1.", "1..2",
    // "1.2b" and "65536" all fail here.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value > 0xFFFF)
      return std::nullopt;
    parts[count++] = static_cast<uint16_t>(value);
    if (dot == text.size()) return parts;
    pos = dot + 1;
  }
}

VersionSpec SimpleVersionSpec(std::string_view version,
                              std::vector<std::pair<std::string, std::string>> values) {
  VersionSpec spec;
  spec.fileVersion = ParseFileVersion(version).value_or(std::array<uint16_t, 4>{});
  VersionStringTable table;
  table.values = std::move(values);
  spec.tables.push_back(std::move(table));
  return spec;
}

std::string BuildVersionBlock(const VersionSpec& spec) {
  bool tooLong = false;
  std::vector<std::string> rootChildren;
  // Without string tables there is no translation entry either, even if the spec asks for one,
  // since the translations are collected from the tables.
  if (!spec.tables.empty()) {
    std::vector<std::string> tables;
    std::string translation;
    for (const VersionStringTable& t : spec.tables) {
      std::vector<std::string> values;
      for (const auto& [name, value] : t.values) {
        std::string text = Utf8ToUtf16Le(value);
        text.append(2, '\0');
        // For text the value length counts 16-bit units including the terminator, not bytes: "1.0"
        // takes 8 bytes and is stored as 4. Binary values such as the translation list and the
        // fixed information are counted in bytes.
        values.push_back(MakeNode(name, 1, text, static_cast<uint16_t>(text.size() / 2), {}, tooLong));
      }
      // Eight hexadecimal digits and the terminator: language 0x0407 with code page 0x04B0 gives
      // "040704B0". The same pair goes into the translation list, so a reader can build the
      // table's key from it.
      char key[9];
      std::snprintf(key, sizeof key, "%04X%04X", t.language, t.codePage);
      tables.push_back(MakeNode(key, 1, {}, 0, values, tooLong));
      Put16(translation, t.language);
      Put16(translation, t.codePage);
    }
    rootChildren.push_back(MakeNode("StringFileInfo", 1, {}, 0, tables, tooLong));
    if (spec.withTranslation) {
      const std::string var = MakeNode("Translation", 0, translation,
                                       static_cast<uint16_t>(translation.size()), {}, tooLong);
      rootChildren.push_back(MakeNode("VarFileInfo", 1, {}, 0, {var}, tooLong));
    }
  }
  const std::string fixed = spec.withFixedInfo ? FixedInfoBytes(spec) : std::string();
  std::string block = MakeNode("VS_VERSION_INFO", 0, fixed, static_cast<uint16_t>(fixed.size()),
                               rootChildren, tooLong);
  return tooLong ? std::string() : block;
}

bool EmbedVersionBlockInElf(const std::string& hostPath, std::string_view block, std::string* error) {
  // Checked before the file is opened, so a bad block leaves the target unchanged.
  if (!VersionResource::FromBlock(block)) return EmbedFail(error, "not a version resource block");
  Fd f;
  f.fd = ::open(hostPath.c_str(), O_RDWR | O_CLOEXEC);
  if (f.fd < 0) return EmbedFail(error, std::string("cannot open for writing: ") + std::strerror(errno));
  struct stat st{};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return EmbedFail(error, "not a regular file");
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);

  ElfFile e;
  const std::optional<std::string> ident = ReadAt(f.fd, 0, 16);
  if (!ident || ident->compare(0, 4, "\x7f" "ELF") != 0) return EmbedFail(error, "not an ELF file");
  if ((*ident)[5] != 1) return EmbedFail(error, "only little-endian ELF files are supported");
  if ((*ident)[4] != 1 && (*ident)[4] != 2) return EmbedFail(error, "unknown ELF class");
  e.l.is64 = (*ident)[4] == 2;
  const ElfLayout& l = e.l;
  const int w = l.word();
  const std::optional<std::string> header = ReadAt(f.fd, 0, l.ehSize());
  if (!header) return EmbedFail(error, "truncated ELF header");
  e.header = *header;
  const uint64_t shoff = GetN(e.header, l.shoff(), w);
  e.count = GetN(e.header, l.shnum(), 2);
  e.shstrndx = GetN(e.header, l.shstrndx(), 2);
  // Index 0 is the null section, so a name table index of 0 means there is none. Requiring it to
  // be below the count also turns away files that keep these numbers outside the header because
  // they do not fit its 16-bit fields.
  if (shoff == 0 || e.count == 0 || e.shstrndx == 0 || e.shstrndx >= e.count)
    return EmbedFail(error, "the file has no usable section header table");
  if (GetN(e.header, l.shentsize(), 2) != l.shEntry() ||
      (GetN(e.header, l.phnum(), 2) > 0 && GetN(e.header, l.phentsize(), 2) != l.phEntry()))
    return EmbedFail(error, "unexpected ELF header entry sizes");
  // Section numbers from 0xFF00 up are reserved in ELF, and one section may be added below, so the
  // count must stay under that limit after the addition.
  if (e.count + 1 >= 0xFF00) return EmbedFail(error, "too many sections");
  // Every table must lie within the file before a buffer is made for it.
  auto readPart = [&](uint64_t offset, uint64_t length) -> std::optional<std::string> {
    // Comparing with the remaining size instead of adding offset and length avoids a sum that
    // could wrap around for huge values from the file.
    if (offset > fileSize || length > fileSize - offset) return std::nullopt;
    return ReadAt(f.fd, offset, length);
  };
  const std::optional<std::string> table = readPart(shoff, e.count * l.shEntry());
  if (!table) return EmbedFail(error, "truncated section header table");
  e.sections = *table;
  const uint64_t phoff = GetN(e.header, l.phoff(), w);
  const uint64_t phnum = GetN(e.header, l.phnum(), 2);
  const std::optional<std::string> programs = readPart(phoff, phnum * l.phEntry());
  if (!programs) return EmbedFail(error, "truncated program header table");
  const std::optional<std::string> names =
      readPart(ShField(e, e.shstrndx, l.shOffset(), w), ShField(e, e.shstrndx, l.shSize(), w));
  if (!names) return EmbedFail(error, "truncated section name table");

  // An existing ".versioninfo" is replaced in place of the table entry.
  uint64_t existing = 0;
  // Entry 0 is skipped because it is the null section, which lets `existing` use 0 for "not
  // found".
  for (uint64_t i = 1; i < e.count; ++i) {
    const uint64_t at = ShField(e, i, l.shName(), 4);
    if (at < names->size() && names->size() - at >= kSectionName.size() &&
        names->compare(at, kSectionName.size(), kSectionName) == 0)
      existing = i;
  }

  // Everything before keepEnd is used by the program or by a section we
  // keep. When only the old section header table and an old resource follow
  // it, the new ones overwrite them, so repeated embedding does not grow
  // the file; any other trailing data stays untouched.
  e.keepEnd = std::max<uint64_t>(l.ehSize(), phoff + phnum * l.phEntry());
  for (uint64_t i = 0; i < phnum; ++i)
    e.keepEnd = std::max(e.keepEnd, GetN(*programs, i * l.phEntry() + l.pOffset(), w) +
                                        GetN(*programs, i * l.phEntry() + l.pFilesz(), w));
  for (uint64_t i = 1; i < e.count; ++i) {
    if (i == existing || ShField(e, i, l.shType(), 4) == kShtNobits) continue;
    e.keepEnd = std::max(e.keepEnd, ShField(e, i, l.shOffset(), w) + ShField(e, i, l.shSize(), w));
  }
  // End of the bytes this function may discard: the old section header table and, if there is one,
  // the old resource.
  uint64_t ownedEnd = shoff + e.count * l.shEntry();
  if (existing != 0)
    ownedEnd = std::max(ownedEnd, ShField(e, existing, l.shOffset(), w) + ShField(e, existing, l.shSize(), w));
  // Both conditions are needed: the table must lie behind all kept data, and nothing foreign may
  // follow. For a 64-bit x86-64 file from WriteElfWithVersion without filler, the names end at 147
  // and only the table follows, so writing starts at 147, the copied names land at 152 and the
  // block at 176. Embedding again starts at 176 and reuses the space.
  const bool overwriteTail = shoff >= e.keepEnd && fileSize <= ownedEnd;
  uint64_t pos = overwriteTail ? e.keepEnd : fileSize;
  const uint64_t writeStart = pos;

  // New layout at the end: [section names, when a name must be added]
  // [resource] [section header table].
  std::string tail;
  // Pads according to the position in the file, not in `tail`, and returns the file offset at
  // which the next piece appended will land. Call it directly before appending that piece.
  auto placeAt = [&](size_t alignment) {
    while ((writeStart + tail.size()) % alignment != 0) tail += '\0';
    return writeStart + tail.size();
  };
  // A new name goes right behind the old names, so its offset is the old table size: 11 bytes of
  // names give offset 11 and a new size of 24.
  uint64_t nameAt = existing != 0 ? ShField(e, existing, l.shName(), 4) : names->size();
  if (existing == 0) {
    // The name table is copied to the tail rather than extended where it is, because the bytes
    // behind it may belong to something else. Offsets of the existing names stay valid in the
    // copy.
    const uint64_t namesAt = placeAt(8);
    tail += *names;
    tail += kSectionName;
    SetShField(e, e.shstrndx, l.shOffset(), namesAt, w);
    SetShField(e, e.shstrndx, l.shSize(), names->size() + kSectionName.size(), w);
    // The new header is added at the end so that the indices by which other sections and the ELF
    // header refer to sections do not change.
    e.sections.append(l.shEntry(), '\0');
    existing = e.count++;
  }
  const uint64_t blockAt = placeAt(4);
  tail += block;
  // Every field is set, since a replaced entry may carry other values. No flags and address 0 mean
  // the section is not part of the loaded program and is reached through the section table alone.
  SetShField(e, existing, l.shName(), nameAt, 4);
  SetShField(e, existing, l.shType(), kShtProgbits, 4);
  SetShField(e, existing, l.shFlags(), 0, w);
  SetShField(e, existing, l.shAddr(), 0, w);
  SetShField(e, existing, l.shOffset(), blockAt, w);
  SetShField(e, existing, l.shSize(), block.size(), w);
  SetShField(e, existing, l.shLink(), 0, 4);
  SetShField(e, existing, l.shInfo(), 0, 4);
  SetShField(e, existing, l.shAlign(), 4, w);
  SetShField(e, existing, l.shEntsize(), 0, w);
  // Must come after the last SetShField call, because the table is copied into the tail as it
  // stands.
  const uint64_t tableAt = placeAt(static_cast<size_t>(w));
  tail += e.sections;
  pos = writeStart + tail.size();

  SetN(e.header, l.shoff(), tableAt, w);
  SetN(e.header, l.shnum(), e.count, 2);
  // The header goes last: until it is written, the file still describes its
  // old, intact table when the new data was appended.
  if (!WriteAt(f.fd, writeStart, tail) || (pos < fileSize && ::ftruncate(f.fd, static_cast<off_t>(pos)) != 0) ||
      !WriteAt(f.fd, 0, e.header))
    return EmbedFail(error, std::string("write failed: ") + std::strerror(errno));
  if (::close(std::exchange(f.fd, -1)) != 0)
    return EmbedFail(error, std::string("write failed: ") + std::strerror(errno));
  return true;
}

std::string MakeMinimalPe(std::string_view block, bool pe32Plus) {
  // Without filler the resource section's file offset equals the size of the headers, so joining
  // the two strings gives the complete image. The resource tree is always filed under language
  // 0x0407, whatever the block contains.
  const PeParts p = BuildPe(block, pe32Plus, 0, 0x0407);
  return p.headers + p.rsrc;
}

bool WritePeWithVersion(const std::string& hostPath, const VersionSpec& spec, uint64_t fillerBytes) {
  const std::string block = BuildVersionBlock(spec);
  // The limit keeps the sizes, offsets and addresses that BuildPe narrows to 32 bits within range.
  if (block.empty() || fillerBytes > 0x7FFF0000) return false;
  const uint16_t language = spec.tables.empty() ? 0 : spec.tables.front().language;
  const PeParts p = BuildPe(block, true, fillerBytes, language);
  // The filler is written in its rounded size because the section table and the resource's file
  // offset were computed from that; the exact size appears only as the virtual size.
  const uint64_t fillerRaw = AlignUp(fillerBytes, 0x200);
  return WriteNewFile(hostPath, 0644, p.headers, fillerRaw, p.rsrc);
}

bool WriteElfWithVersion(const std::string& hostPath, const VersionSpec& spec, uint64_t fillerBytes,
                         bool elf64) {
  const auto code = ExitCode(elf64);
  const std::string block = BuildVersionBlock(spec);
  if (!code || block.empty()) return false;

  // [ELF header][one program header loading the start of the file][code]
  // [filler][section names][section header table: null, names]. Embedding
  // then adds the resource at the end.
  const ElfLayout l{elf64};
  const int w = l.word();
  constexpr uint64_t kBase = 0x400000;
  const std::string& bytes = code->second;
  // 64 + 56 = 120 in the 64-bit form and 52 + 32 = 84 in the 32-bit one. The segment maps the file
  // from offset 0 at kBase, so the entry point is 0x400078 or 0x400054.
  const uint64_t codeAt = l.ehSize() + l.phEntry();
  std::string head;
  head += "\x7f" "ELF";
  head += elf64 ? '\x02' : '\x01';
  head += '\x01';  // little endian
  head += '\x01';  // version
  head.resize(16, '\0');
  Put16(head, 2);  // executable
  Put16(head, code->first);
  Put32(head, 1);
  PutN(head, kBase + codeAt, w);
  PutN(head, l.ehSize(), w);  // program headers
  // Remembers where the section table offset belongs; it is known only after the filler and the
  // names are laid out.
  const size_t shoffAt = head.size();
  PutN(head, 0, w);  // section headers, set below
  Put32(head, 0);
  Put16(head, static_cast<uint16_t>(l.ehSize()));
  Put16(head, static_cast<uint16_t>(l.phEntry()));
  Put16(head, 1);
  Put16(head, static_cast<uint16_t>(l.shEntry()));
  Put16(head, 2);
  Put16(head, 1);
  const uint64_t loaded = codeAt + bytes.size();
  Put32(head, 1);  // loadable
  // The flags field is the second one in a 64-bit program header but follows the sizes in a 32-bit
  // one, hence the two conditional writes.
  if (elf64) Put32(head, 5);  // read, execute
  PutN(head, 0, w);      // from the file's start
  PutN(head, kBase, w);  // virtual address
  PutN(head, kBase, w);  // physical address
  PutN(head, loaded, w);
  PutN(head, loaded, w);
  if (!elf64) Put32(head, 5);
  PutN(head, 0x1000, w);
  head += bytes;

  const std::string names = std::string("\0.shstrtab\0", 11);
  // The filler is counted here but written separately, so the tail starts with just the gap. A
  // head of 129 bytes without filler puts the names at 136, after 7 zero bytes.
  const uint64_t namesAt = AlignUp(head.size() + fillerBytes, 8);
  std::string tail(namesAt - head.size() - fillerBytes, '\0');
  tail += names;
  PadTo(tail, 8);
  const uint64_t tableAt = head.size() + fillerBytes + tail.size();
  tail.append(l.shEntry(), '\0');  // the null section
  // Offset 1 skips the leading NUL, which serves as the empty name of the null section.
  Put32(tail, 1);  // name ".shstrtab"
  Put32(tail, 3);  // string table
  PutN(tail, 0, w);
  PutN(tail, 0, w);
  PutN(tail, namesAt, w);
  PutN(tail, names.size(), w);
  Put32(tail, 0);
  Put32(tail, 0);
  PutN(tail, 1, w);
  PutN(tail, 0, w);
  SetN(head, shoffAt, tableAt, w);
  // The file is closed when WriteNewFile returns, so embedding finds a finished ELF file with a
  // name table to extend.
  return WriteNewFile(hostPath, 0755, head, fillerBytes, tail) &&
         EmbedVersionBlockInElf(hostPath, block);
}

bool CopyElfWithVersion(const std::string& sourceHostPath, const std::string& targetHostPath,
                        const VersionSpec& spec) {
  const std::string block = BuildVersionBlock(spec);
  if (block.empty()) return false;
  Fd in;
  in.fd = ::open(sourceHostPath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const mode_t mode = st.st_mode & 07777;
  {
    Fd out;
    // The copy is accessible to its owner alone while it is being filled; the source's mode is
    // applied once all data is in.
    out.fd = ::open(targetHostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out.fd < 0) return false;
    uint64_t offset = 0;
    while (true) {
      // At the end of the source the requested length becomes 0 and the empty chunk ends the loop.
      // A source that shrinks meanwhile makes ReadAt fail, and the copy with it.
      const std::optional<std::string> chunk =
          ReadAt(in.fd, offset, std::min<uint64_t>(1 << 20, static_cast<uint64_t>(st.st_size) - offset));
      if (!chunk) return false;
      if (chunk->empty()) break;
      if (!WriteAt(out.fd, offset, *chunk)) return false;
      offset += chunk->size();
    }
    if (::fchmod(out.fd, mode) != 0 || ::close(std::exchange(out.fd, -1)) != 0) return false;
  }
  return EmbedVersionBlockInElf(targetHostPath, block);
}

}  // namespace platform
