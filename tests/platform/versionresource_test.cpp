/*
 * Checks the version resource reader against files made by the project's writers, one block
 * assembled by hand, and images damaged at chosen bytes. Data mostly runs from a VersionSpec
 * through BuildVersionBlock and a PE or ELF wrapper to FindVersionBlock or a ReadVersionResource
 * call, then into queries on the VersionResource. The Get and Set helpers read and patch
 * little-endian fields of an image held in a string; the Pe and Elf helpers locate those fields
 * from the image's own headers. Tests that need files create their own TempDir, so no state passes
 * between them.
 */
#include "platform/versionresource.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>

#include "platform/pathmap.h"
#include "platform/versionwriter.h"
#include "testing/TempDir.h"

namespace {

using platform::FindVersionBlock;
using platform::VersionResource;
using platform::VersionSpec;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

// Builds the value from the highest byte down: the bytes 2C 01 01 00 give 0x0001012C. The step
// through uint8_t matters where char is signed, since 0xFF would otherwise widen to -1 and set the
// upper bits. The index is not checked, so four bytes from `at` must lie inside the string.
uint32_t Get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}
// The low half is stored first. The high half is widened before the shift, because shifting a
// 32-bit value by 32 is undefined.
uint64_t Get64(const std::string& b, size_t at) {
  return Get32(b, at) | static_cast<uint64_t>(Get32(b, at + 4)) << 32;
}
uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
// Overwrites two bytes in place, low byte first: 0xFFF0 is stored as F0 FF. The string keeps its
// length, so offsets of later fields stay valid after a patch.
void Set16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
void Set32(std::string& b, size_t at, uint32_t v) {
  Set16(b, at, static_cast<uint16_t>(v));
  Set16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
// The same split as in Set32, one size up: 1ull << 40 becomes a low half of 0 and a high half of
// 0x100.
void Set64(std::string& b, size_t at, uint64_t v) {
  Set32(b, at, static_cast<uint32_t>(v));
  Set32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// A resource with everything the reader distinguishes: file and product
// versions that differ, flags, two translations and a text outside ASCII.
VersionSpec RichSpec() {
  VersionSpec spec;
  // 300 needs more than one byte, and in the product version 65535 stands next to 0, so clipped,
  // swapped or sign-extended words show up in the comparison.
  spec.fileVersion = {5, 2, 1, 300};
  spec.productVersion = std::array<uint16_t, 4>{65535, 0, 7, 65534};
  spec.flagsMask = 0x3F;
  spec.flags = 0x22;
  // The emoji needs a surrogate pair in UTF-16, and the empty text of "Leer" must stay
  // distinguishable from a name that is absent.
  spec.tables.push_back({0x0407, 0x04B0, {{"InternalName", "Tavelin_Zelvat"},
                                          {"FileDescription", "Größe € 😀"},
                                          {"Leer", ""}}});
  spec.tables.push_back({0x0409, 0x04E4, {{"InternalName", "Other"}}});
  return spec;
}

enum class Format { kElf64, kElf32, kPe32Plus, kPe32 };

// Returns the host path of the written program. A writer that reports failure is recorded without
// ending the test, so the path is returned even then and the caller has to check what it reads
// from it.
std::string WriteFixture(const TempDir& dir, Format format, const VersionSpec& spec) {
  const std::string path = dir.host("program");
  switch (format) {
    case Format::kElf64:
      EXPECT_TRUE(platform::WriteElfWithVersion(path, spec));
      break;
    case Format::kElf32:
      EXPECT_TRUE(platform::WriteElfWithVersion(path, spec, 0, false));
      break;
    case Format::kPe32Plus:
      EXPECT_TRUE(platform::WritePeWithVersion(path, spec));
      break;
    case Format::kPe32:
      // This image is built in memory and then saved under the same name, "program", so `path` is
      // right for this branch too.
      dir.Write("program", platform::MakeMinimalPe(platform::BuildVersionBlock(spec), false));
      break;
  }
  return path;
}

class RoundTripTest : public testing::TestWithParam<Format> {};

TEST_P(RoundTripTest, ReadsWhatTheWriterWrote) {
  TempDir dir;
  // The writers work with host paths while ReadVersionResource takes a Windows path, so the round
  // trip also passes through the path mapping in both directions.
  const std::string host = WriteFixture(dir, GetParam(), RichSpec());
  const auto res = platform::ReadVersionResource(platform::ToWindowsPath(host));
  ASSERT_TRUE(res);

  const auto info = res->FixedInfo();
  ASSERT_TRUE(info);
  // Each 32-bit field packs two version numbers, the earlier one in the high half: 5 and 2 give
  // 0x00050002, and 1 and 300 (0x12C) give 0x0001012C.
  EXPECT_EQ(info->fileVersionMS, 0x00050002u);
  EXPECT_EQ(info->fileVersionLS, 0x0001012Cu);
  EXPECT_EQ(info->productVersionMS, 0xFFFF0000u);
  EXPECT_EQ(info->productVersionLS, 0x0007FFFEu);
  EXPECT_EQ(info->fileFlagsMask, 0x3Fu);
  EXPECT_EQ(info->fileFlags, 0x22u);

  const auto translations = res->Translations();
  ASSERT_EQ(translations.size(), 2u);
  EXPECT_EQ(translations[0].language, 0x0407);
  EXPECT_EQ(translations[0].codePage, 0x04B0);
  EXPECT_EQ(translations[1].language, 0x0409);
  EXPECT_EQ(translations[1].codePage, 0x04E4);

  // Keys match without regard to the case of letters, as table keys are
  // written in either case.
  EXPECT_EQ(res->QueryString("\\StringFileInfo\\040704b0\\InternalName"), "Tavelin_Zelvat");
  EXPECT_EQ(res->QueryString("\\stringfileinfo\\040704B0\\internalname"), "Tavelin_Zelvat");
  EXPECT_EQ(res->QueryString("\\StringFileInfo\\040704b0\\FileDescription"), "Größe € 😀");
  // An optional holding "" is not equal to an empty optional, so this passes only if the name was
  // found.
  EXPECT_EQ(res->QueryString("\\StringFileInfo\\040704b0\\Leer"), "");
  EXPECT_EQ(res->QueryString("\\StringFileInfo\\040904e4\\InternalName"), "Other");
  EXPECT_FALSE(res->QueryString("\\StringFileInfo\\040704b0\\Missing"));
  // 0x0409 and 0x04B0 both occur in the resource, but in different tables. A lookup that matched
  // the halves of the key separately would wrongly succeed here.
  EXPECT_FALSE(res->QueryString("\\StringFileInfo\\040904b0\\InternalName"));

  // The strings come table by table in stored order: indexes 0 to 2 are the first table's entries,
  // the empty one included, and index 3 is the second table's single entry.
  const auto strings = res->Strings();
  ASSERT_EQ(strings.size(), 4u);
  EXPECT_EQ(strings[1].table, "040704B0");
  EXPECT_EQ(strings[1].name, "FileDescription");
  EXPECT_EQ(strings[3].table, "040904E4");
  EXPECT_EQ(strings[3].value, "Other");

  // The buffer entry point finds the same block.
  EXPECT_EQ(FindVersionBlock(ReadWholeFile(host)), res->Block());
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest,
                         testing::Values(Format::kElf64, Format::kElf32, Format::kPe32Plus,
                                         Format::kPe32));

// A block put together byte by byte after the documented layout, every
// length worked out by hand, so that a layout mistake shared by the reader
// and the project's writer shows. Each node: WORD length, WORD value length
// (UTF-16 units for text, bytes for binary), WORD type (1 text, 0 binary),
// the key in UTF-16 with NUL, padding to 32 bits, the value, padding to 32
// bits, the children. The lengths leave out the padding after a node.
TEST(VersionResourceTest, ReadsABlockBuiltByHand) {
  // The root starts at offset 0 of this string, so b.size() is at any moment the offset within the
  // block. The padding relies on that.
  std::string b;
  const auto u16 = [&b](uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
  };
  const auto u32 = [&](uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  };
  const auto text = [&](const char* ascii) {  // with its NUL
    for (const char* c = ascii; *c; ++c) u16(static_cast<uint8_t>(*c));
    u16(0);
  };
  // At size 38 this adds 2 bytes. At size 40 the inner term is 4 and the outer remainder turns it
  // into 0, so aligned data gets no padding.
  const auto pad = [&b] { b.append((4 - b.size() % 4) % 4, '\0'); };

  // Root: 6 + 32 (key of 16 units) + 2 padding + 52 value = 92, then the
  // two children of 164 and 68 bytes: 324.
  u16(324), u16(52), u16(0), text("VS_VERSION_INFO"), pad();
  // Calls joined by commas run from left to right, so the fields land in the order written.
  // Header, key and padding make 6 + 32 + 2 = 40, where the root's value begins.
  ASSERT_EQ(b.size(), 40u);
  // Thirteen fields of 4 bytes follow, which gives the 52 bytes declared as the root's value
  // length.
  u32(0xFEEF04BD), u32(0x00010000);
  u32(0x00070006), u32(0x00050004);  // file version 7.6.5.4
  u32(0x00020001), u32(0x00000003);  // product version 2.1.0.3
  u32(0x3F), u32(0x02), u32(0x00040004), u32(1), u32(0), u32(0), u32(0);
  ASSERT_EQ(b.size(), 92u);
  // StringFileInfo: 6 + 30 = 36, then its table of 128.
  u16(164), u16(0), u16(1), text("StringFileInfo"), pad();
  // String table: 6 + 18 = 24, then 56 (54 and 2 padding) + 48.
  u16(128), u16(0), u16(1), text("040904b0"), pad();
  // The table's own length is 24 + 56 + 48 = 128; with the 36 bytes in front of it that makes the
  // 164 declared for StringFileInfo.
  ASSERT_EQ(b.size(), 92u + 36 + 24);
  // 6 + 26 = 32, 11 units of value: 54; the next node starts at 56.
  u16(54), u16(11), u16(1), text("InternalName"), pad(), text("Handarbeit"), pad();
  // 6 + 24 = 30 + 2 padding, 8 units of value: 48.
  u16(48), u16(8), u16(1), text("FileVersion"), pad(), text("7.6.5.4"), pad();
  ASSERT_EQ(b.size(), 92u + 164);
  // VarFileInfo: 6 + 24 = 30 + 2 padding, then its value node of 36.
  u16(68), u16(0), u16(1), text("VarFileInfo"), pad();
  // This value is binary, so its length of 4 counts bytes and covers two 16-bit words, whereas the
  // 11 and 8 above count UTF-16 units.
  u16(36), u16(4), u16(0), text("Translation"), pad(), u16(0x0409), u16(0x04B0);
  ASSERT_EQ(b.size(), 324u);

  // The root declares 324 bytes. Whatever follows has to be cut off, so Block() must equal `b`
  // without the tail.
  const auto res = VersionResource::FromBlock(b + "trailing bytes");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->Block(), b);
  const auto info = res->FixedInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->fileVersionMS, 0x00070006u);
  EXPECT_EQ(info->fileVersionLS, 0x00050004u);
  EXPECT_EQ(info->productVersionMS, 0x00020001u);
  EXPECT_EQ(info->productVersionLS, 0x00000003u);
  EXPECT_EQ(info->fileFlagsMask, 0x3Fu);
  EXPECT_EQ(info->fileFlags, 0x02u);
  EXPECT_EQ(info->fileType, 1u);
  const auto translations = res->Translations();
  ASSERT_EQ(translations.size(), 1u);
  EXPECT_EQ(translations[0].language, 0x0409);
  EXPECT_EQ(translations[0].codePage, 0x04B0);
  EXPECT_EQ(res->QueryString("\\StringFileInfo\\040904b0\\InternalName"), "Handarbeit");
  EXPECT_EQ(res->QueryString("\\StringFileInfo\\040904B0\\FileVersion"), "7.6.5.4");
  // QueryValue returns the stored bytes with the terminator, 11 units or 22 bytes here, while
  // QueryString leaves the NUL out.
  EXPECT_EQ(res->QueryValue("\\StringFileInfo\\040904b0\\InternalName"),
            platform::Utf8ToUtf16Le("Handarbeit") + std::string(2, '\0'));
  const auto strings = res->Strings();
  ASSERT_EQ(strings.size(), 2u);
  // The table name is returned in the case in which it is stored, lower-case here, although the
  // lookup above also matched it in upper case.
  EXPECT_EQ(strings[0].table, "040904b0");
  EXPECT_EQ(strings[1].name, "FileVersion");
  EXPECT_EQ(strings[1].value, "7.6.5.4");
}

TEST(VersionResourceTest, OptionalPartsCanBeMissing) {
  // Leaves out the root's binary value and the translation list. The string lookup must still
  // work, because the table key in the path is enough to find the text.
  VersionSpec spec = RichSpec();
  spec.withFixedInfo = false;
  spec.withTranslation = false;
  const auto res = VersionResource::FromBlock(platform::BuildVersionBlock(spec));
  ASSERT_TRUE(res);
  EXPECT_FALSE(res->FixedInfo());
  EXPECT_TRUE(res->Translations().empty());
  EXPECT_EQ(res->QueryString("\\StringFileInfo\\040704B0\\InternalName"), "Tavelin_Zelvat");
}

TEST(VersionResourceTest, FilesWithoutResourceYieldNothing) {
  TempDir dir;
  // Four different ways to have nothing to read: contents of another kind, a path that does not
  // exist, a folder and a file of zero bytes. Each must come back as an empty result.
  EXPECT_FALSE(platform::ReadVersionResourceAtHostPath(dir.Write("script", "#!/bin/sh\nexit 0\n")));
  EXPECT_FALSE(platform::ReadVersionResourceAtHostPath(dir.host("missing")));
  EXPECT_FALSE(platform::ReadVersionResourceAtHostPath(dir.host()));
  EXPECT_FALSE(platform::ReadVersionResourceAtHostPath(dir.Write("empty", "")));
  // A program without the section: the copy of a real one.
  EXPECT_FALSE(platform::ReadVersionResourceAtHostPath("/bin/true"));
  // A UNC path maps to no host path.
  EXPECT_FALSE(platform::ReadVersionResource("\\\\server\\share\\Tavelin_Zelvat.exe"));
}

// ---------------------------------------------------------------------------
// Embedding into a real program

TEST(EmbedTest, ProgramStillRunsAndRepeatedEmbeddingReplacesTheResource) {
  TempDir dir;
  const std::string path = dir.host("true copy");
  ASSERT_TRUE(platform::CopyElfWithVersion("/bin/true", path, platform::SimpleVersionSpec("1.2.3.4")));
  // The file name contains a blank; without the quotes the shell would split it into a command and
  // an argument.
  const std::string quoted = "'" + path + "'";
  EXPECT_EQ(std::system(quoted.c_str()), 0);
  const size_t firstSize = ReadWholeFile(path).size();

  // The version differs from the one embedded first, so the value read at the end cannot come from
  // a leftover of the old resource.
  const std::string block = platform::BuildVersionBlock(
      platform::SimpleVersionSpec("1.2.3.5", {{"InternalName", "Startanwendung"}}));
  std::string error;
  ASSERT_TRUE(platform::EmbedVersionBlockInElf(path, block, &error)) << error;
  const size_t secondSize = ReadWholeFile(path).size();
  // Embedding the identical block a second time isolates the replacement: the input has not
  // changed, so any growth would come from old data left in place.
  ASSERT_TRUE(platform::EmbedVersionBlockInElf(path, block, &error)) << error;
  // The old resource and table at the end are overwritten, not piled up.
  EXPECT_EQ(ReadWholeFile(path).size(), secondSize);
  // The new block may be longer than the first and may need alignment, so the file may grow, but
  // by less than two blocks.
  EXPECT_LT(secondSize, firstSize + 2 * block.size());

  const auto res = platform::ReadVersionResourceAtHostPath(path);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->FixedInfo()->fileVersionLS, 0x00030005u);
  EXPECT_EQ(res->QueryString("\\StringFileInfo\\040704b0\\InternalName"), "Startanwendung");
  EXPECT_EQ(std::system(quoted.c_str()), 0);
}

TEST(EmbedTest, DataAfterTheSectionTableIsKept) {
  TempDir dir;
  const std::string path = dir.host("program");
  ASSERT_TRUE(platform::WriteElfWithVersion(path, platform::SimpleVersionSpec("1.0")));
  const std::string trailer = "appended payload";
  // With the trailer behind it, the section table is no longer the end of the file, so the
  // embedding cannot reuse that space without destroying the payload.
  const std::string before = ReadWholeFile(path) + trailer;
  dir.Write("program", before);
  ASSERT_TRUE(platform::EmbedVersionBlockInElf(
      path, platform::BuildVersionBlock(platform::SimpleVersionSpec("2.0"))));
  // The comparison skips the 64-byte ELF64 header and covers the rest of the old file. `after` may
  // be longer, since the new data goes behind the payload.
  const std::string after = ReadWholeFile(path);
  // Only the header changes (it names the new section table).
  EXPECT_EQ(after.substr(64, before.size() - 64), before.substr(64));
  // The bytes of the 1.0 resource are still in the file, so reading 2.0 (0x00020000) shows that
  // the reader follows the header to the new table.
  EXPECT_EQ(platform::ReadVersionResourceAtHostPath(path)->FixedInfo()->fileVersionMS, 0x00020000u);
}

TEST(EmbedTest, RefusesWhatItCannotEmbedInto) {
  TempDir dir;
  const std::string block = platform::BuildVersionBlock(platform::SimpleVersionSpec("1.0"));
  const std::string pe = dir.Write("program.exe", platform::MakeMinimalPe(block));
  const std::string text = dir.Write("text", "no program");
  std::string error;
  // The error text is optional: this call passes a string and expects it to be filled, the later
  // ones leave it out.
  EXPECT_FALSE(platform::EmbedVersionBlockInElf(pe, block, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(platform::EmbedVersionBlockInElf(text, block));
  EXPECT_FALSE(platform::EmbedVersionBlockInElf(dir.host("missing"), block));
  EXPECT_FALSE(platform::EmbedVersionBlockInElf(pe, "not a block"));
  // A refusal must come before anything is written, so the file keeps its contents.
  EXPECT_EQ(ReadWholeFile(text), "no program");
}

TEST(WriterTest, ParsesFileVersions) {
  using V = std::array<uint16_t, 4>;
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ(platform::ParseFileVersion("2026.12.1.0"), (V{2026, 12, 1, 0}));
  // Parts that are not given count as 0. The list below covers empty parts, a fifth part, a number
  // beyond 16 bits, a sign, letters and blanks.
  EXPECT_EQ(platform::ParseFileVersion("5.2"), (V{5, 2, 0, 0}));
  EXPECT_EQ(platform::ParseFileVersion("65535.0.0.65535"), (V{65535, 0, 0, 65535}));
  for (const char* bad : {"", "5.", ".5", "1.2.3.4.5", "65536", "5.a", "-1", "5 .2"})
    EXPECT_FALSE(platform::ParseFileVersion(bad)) << bad;
}

// ---------------------------------------------------------------------------
// Damaged files: every case must end in "no resource" (or, where noted, the
// intact resource), without reading outside the image.

struct Damage {
  // Also becomes part of the test's name, so two rows must still differ after the replacement of
  // punctuation done at the instantiation.
  const char* name;
  bool pe;
  // Patches the image in place. Helpers called inside it read the image as already patched, so a
  // field they depend on has to be changed after they were used.
  std::function<void(std::string&)> apply;
  bool stillFound = false;
};

// Places inside the writer's images, read from their own headers.
size_t PeResource(const std::string& img) {
  // The PE header's offset is stored at 0x3C. The section table follows the 4-byte signature, the
  // 20-byte file header and the optional header, whose length is at pe + 20. Offset 20 of a
  // section header holds the position of its data; the first section is taken as the resource
  // section.
  const size_t pe = Get32(img, 0x3C);
  const size_t sections = pe + 24 + Get16(img, pe + 20);
  return Get32(img, sections + 20);
}
// Returns the position of the first entry in the directory at `level`: 0 for types, 1 for names, 2
// for languages. A directory has a 16-byte header, then 8-byte entries of an id and an offset. The
// mask removes the high bit that marks a subdirectory; offsets count from the start of the
// resource data, not from the current directory.
size_t PeDirectoryEntry(const std::string& img, int level) {
  size_t dir = PeResource(img);
  for (int i = 0; i < level; ++i) dir = PeResource(img) + (Get32(img, dir + 20) & 0x7FFFFFFF);
  return dir + 16;
}
// The language entry points to a leaf, whose high bit is clear, so its offset needs no mask.
size_t PeDataEntry(const std::string& img) {
  return PeResource(img) + Get32(img, PeDirectoryEntry(img, 2) + 4);
}
// Relies on the writer putting the block directly behind the 16-byte data entry.
size_t PeBlock(const std::string& img) { return PeDataEntry(img) + 16; }
// Valid for 64-bit ELF images only: the table's offset is read at 40 and a section header takes 64
// bytes.
size_t ElfSection(const std::string& img, uint64_t index) { return Get64(img, 40) + index * 64; }
// The count is at offset 60. The rows that use this change the last section, which is the one
// carrying the resource.
size_t ElfLast(const std::string& img) { return ElfSection(img, Get16(img, 60) - 1); }

// Each row breaks one property of an otherwise valid image, so a failure points to a single check
// in the reader. Offsets written as plain numbers are field positions in the PE, ELF or block
// layout.
std::vector<Damage> DamageTable() {
  return {
      {"pe: header offset beyond the file", true, [](std::string& b) { Set32(b, 0x3C, 0x7FFFFFF0); }},
      {"pe: no PE signature", true, [](std::string& b) { b[Get32(b, 0x3C)] = 'X'; }},
      {"pe: 65535 sections", true, [](std::string& b) { Set16(b, Get32(b, 0x3C) + 6, 0xFFFF); }},
      {"pe: optional header longer than the file", true,
       [](std::string& b) { Set16(b, Get32(b, 0x3C) + 20, 0xFFFF); }},
      {"pe: no type 16", true, [](std::string& b) { Set32(b, PeDirectoryEntry(b, 0), 3); }},
      {"pe: type directory empty", true, [](std::string& b) { Set16(b, PeResource(b) + 14, 0); }},
      {"pe: directory counts 65535", true,
       [](std::string& b) {
         // The two counts, for named and for numbered entries, add up to 131070. At 8 bytes each
         // that claims 1,048,560 bytes of entries.
         Set16(b, PeResource(b) + 12, 0xFFFF);
         Set16(b, PeResource(b) + 14, 0xFFFF);
       },
       true},  // the walk is cut to the section; the real entry still comes first
      {"pe: subdirectory points at itself", true,
       [](std::string& b) { Set32(b, PeDirectoryEntry(b, 1) + 4, 0x80000000 | 24); }},
      {"pe: subdirectory points at the root", true,
       [](std::string& b) { Set32(b, PeDirectoryEntry(b, 0) + 4, 0x80000000); }},
      {"pe: subdirectory beyond the section", true,
       [](std::string& b) { Set32(b, PeDirectoryEntry(b, 0) + 4, 0x8FFFFFF0); }},
      {"pe: leaf where a directory belongs", true,
       [](std::string& b) { Set32(b, PeDirectoryEntry(b, 1) + 4, 72); }},
      {"pe: directory where the leaf belongs", true,
       [](std::string& b) { Set32(b, PeDirectoryEntry(b, 2) + 4, 0x80000000); }},
      {"pe: data outside every section", true,
       [](std::string& b) { Set32(b, PeDataEntry(b), 0xFFFFFF00); }},
      {"pe: data size 0", true, [](std::string& b) { Set32(b, PeDataEntry(b) + 4, 0); }},
      {"pe: data size 0xFFFFFFFF is cut to the section", true,
       [](std::string& b) { Set32(b, PeDataEntry(b) + 4, 0xFFFFFFFF); }, true},
      {"pe: section raw size beyond the file", true,
       [](std::string& b) {
         // Both sizes are raised together. With just the data size changed, the section's own
         // limit would cut it; now the file's length is the remaining bound.
         const size_t pe = Get32(b, 0x3C);
         Set32(b, pe + 24 + Get16(b, pe + 20) + 16, 0x7FFFFFFF);
         Set32(b, PeDataEntry(b) + 4, 0x7FFFFFFF);
       }},
      {"block: length 0", true, [](std::string& b) { Set16(b, PeBlock(b), 0); }},
      {"block: length 0xFFFF", true, [](std::string& b) { Set16(b, PeBlock(b), 0xFFFF); }},
      {"block: key without terminator", true,
       [](std::string& b) {
         Set16(b, PeBlock(b), 6 + 30);  // just the key's 15 characters
       }},
      {"block: other root key", true, [](std::string& b) { b[PeBlock(b) + 6] = 'X'; }},
      {"elf: section table beyond the file", false, [](std::string& b) { Set64(b, 40, 1ull << 40); }},
      {"elf: section table offset wraps around", false,
       [](std::string& b) { Set64(b, 40, ~0ull - 10); }},
      {"elf: a million sections", false,
       [](std::string& b) {
         Set16(b, 60, 0);  // the count moves into section 0
         // At 64 bytes each, a million headers would need 64,000,000 bytes, so the count has to be
         // checked against the image before the table is walked.
         Set64(b, ElfSection(b, 0) + 32, 1000000);
       }},
      {"elf: names index beyond the table", false, [](std::string& b) { Set16(b, 62, 200); }},
      {"elf: entry size too small", false, [](std::string& b) { Set16(b, 58, 8); }},
      {"elf: unknown class", false, [](std::string& b) { b[4] = 3; }},
      {"elf: section without file data", false, [](std::string& b) { Set32(b, ElfLast(b) + 4, 8); }},
      {"elf: section beyond the file", false,
       [](std::string& b) { Set64(b, ElfLast(b) + 24, 1ull << 62); }},
      {"elf: section size 0", false, [](std::string& b) { Set64(b, ElfLast(b) + 32, 0); }},
      {"elf: section size huge", false, [](std::string& b) { Set64(b, ElfLast(b) + 32, ~0ull); }},
      {"elf: name offset beyond the names", false,
       [](std::string& b) { Set32(b, ElfLast(b), 0xFFFFFFF0); }},
      {"elf: names table huge", false,
       [](std::string& b) { Set64(b, ElfSection(b, Get16(b, 62)) + 32, 1ull << 40); }},
  };
}

class DamagedFileTest : public testing::TestWithParam<Damage> {};

TEST_P(DamagedFileTest, YieldsNoResource) {
  TempDir dir;
  const VersionSpec spec = platform::SimpleVersionSpec("5.2.1.300", {{"InternalName", "X"}});
  std::string image;
  if (GetParam().pe) {
    image = platform::MakeMinimalPe(platform::BuildVersionBlock(spec));
  } else {
    ASSERT_TRUE(platform::WriteElfWithVersion(dir.host("elf"), spec));
    image = ReadWholeFile(dir.host("elf"));
  }
  GetParam().apply(image);
  // The buffer and the file entry points must agree.
  const auto block = FindVersionBlock(image);
  const auto fromFile = platform::ReadVersionResourceAtHostPath(dir.Write("damaged", image));
  const bool found = block && VersionResource::FromBlock(*block);
  EXPECT_EQ(found, GetParam().stillFound);
  EXPECT_EQ(fromFile.has_value(), GetParam().stillFound);
  if (fromFile) {
    // Where the damage is tolerated, the values must be the intact ones, not something read from a
    // wrong place.
    EXPECT_EQ(fromFile->FixedInfo()->fileVersionMS, 0x00050002u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedFileTest, testing::ValuesIn(DamageTable()),
                         [](const testing::TestParamInfo<Damage>& info) {
                           // Test names may hold letters, digits and underscores only, so "pe:
                           // data size 0" becomes "pe__data_size_0". The cast avoids passing a
                           // negative char to isalnum, which is undefined.
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST(DamagedFileTest, EveryTruncationBeforeTheBlockEndYieldsNothing) {
  TempDir dir;
  const VersionSpec spec = platform::SimpleVersionSpec("5.2.1.300", {{"InternalName", "X"}});
  ASSERT_TRUE(platform::WriteElfWithVersion(dir.host("elf"), spec));
  const std::string elf = ReadWholeFile(dir.host("elf"));
  const std::string pe = platform::MakeMinimalPe(platform::BuildVersionBlock(spec));
  // The end is taken from the block's own length word, so bytes the image may have after the block
  // do not count.
  const size_t peBlockEnd = PeBlock(pe) + Get16(pe, PeBlock(pe));
  // The ELF writer puts the section table last: every cut loses part of it.
  for (size_t cut = 0; cut < elf.size(); ++cut)
    EXPECT_FALSE(FindVersionBlock(std::string_view(elf).substr(0, cut))) << "elf cut at " << cut;
  for (size_t cut = 0; cut < peBlockEnd; ++cut)
    EXPECT_FALSE(FindVersionBlock(std::string_view(pe).substr(0, cut))) << "pe cut at " << cut;
  // The counterpart to the loop: one byte more than its last cut and the block is complete, which
  // shows that the limit is exact.
  EXPECT_TRUE(FindVersionBlock(std::string_view(pe).substr(0, peBlockEnd)));
}

TEST(DamagedBlockTest, BrokenChildrenEndTheWalkOnly) {
  const std::string good = platform::BuildVersionBlock(
      platform::SimpleVersionSpec("5.2.1.300", {{"InternalName", "Tavelin_Zelvat"}}));
  // The root: 6 header bytes, "VS_VERSION_INFO" and NUL (32 bytes), padding
  // to 40, 52 bytes of fixed information; the first child follows at 92.
  constexpr size_t kFirstChild = 92;
  // Guards the fixed offset: the patches below would hit other bytes if the writer's layout moved.
  // 28 bytes are the 14 characters of the key, without its NUL.
  ASSERT_EQ(platform::Utf16LeToUtf8(good.substr(kFirstChild + 6, 28)), "StringFileInfo");

  // The two expectations are independent: damage to a child must not affect the fixed information,
  // and damage to the fixed information must not hide the strings. With a value length of 51 the
  // value ends at 91, which still pads to the first child at 92.
  struct Case {
    const char* name;
    std::function<void(std::string&)> apply;
    bool fixedInfo;
    bool value;
  } cases[] = {
      {"child length 0", [](std::string& b) { Set16(b, kFirstChild, 0); }, true, false},
      {"child longer than its parent", [](std::string& b) { Set16(b, kFirstChild, 0xFFF0); }, true, false},
      {"wrong signature", [](std::string& b) { Set32(b, 40, 0xFEEF04BC); }, false, true},
      {"fixed information cut short", [](std::string& b) { Set16(b, 2, 51); }, false, true},
  };
  for (const Case& c : cases) {
    std::string block = good;
    c.apply(block);
    const auto res = VersionResource::FromBlock(block);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->FixedInfo().has_value(), c.fixedInfo) << c.name;
    EXPECT_EQ(res->QueryString("\\StringFileInfo\\040704B0\\InternalName").has_value(), c.value)
        << c.name;
  }
}

TEST(DamagedBlockTest, TextWithoutTerminatorEndsAtItsNode) {
  // A value whose declared length runs past its node: the text stops at the
  // node's end, never beyond.
  std::string block = platform::BuildVersionBlock(
      platform::SimpleVersionSpec("1.0", {{"A", "abc"}, {"B", "xyz"}}));
  const std::string key = platform::Utf8ToUtf16Le("A");
  // Searching for the key with its NUL finds the node's key as a whole; the 6 header bytes lie
  // before it.
  const size_t node = block.find(key + std::string(2, '\0')) - 6;
  Set16(block, node + 2, 0xFFFF);
  // The value starts at 6 + 4 + 2 = 12 and "abc" takes 6 bytes, so its terminator is at 18. With
  // 'd' there, the text fills the node up to its end at 20, and only the node's length can stop
  // it.
  Set16(block, node + 12 + 6, 'd');  // overwrite the terminator of "abc"
  const auto res = VersionResource::FromBlock(block);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->QueryString("\\StringFileInfo\\040704B0\\A"), "abcd");
  EXPECT_EQ(res->QueryString("\\StringFileInfo\\040704B0\\B"), "xyz");
}

TEST(TextTest, ConvertsBetweenUtf16AndUtf8) {
  const std::string text = "Größe € 😀";
  EXPECT_EQ(platform::Utf16LeToUtf8(platform::Utf8ToUtf16Le(text)), text);
  // An unpaired surrogate and invalid UTF-8 become U+FFFD.
  EXPECT_EQ(platform::Utf16LeToUtf8(std::string("\x00\xD8" "a\x00", 4)), "\xEF\xBF\xBD" "a");
  // The stray lead byte 0xC3 gives one replacement and the bracket after it survives. The cut-off
  // sequence F0 9F gives two, one for each byte.
  EXPECT_EQ(platform::Utf16LeToUtf8(platform::Utf8ToUtf16Le("\xC3(\xF0\x9F")), "\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
