// The splash window's pictures: the stored ones, and start images of every
// kind a user may put down, decoded with libjpeg.
#include "forms/mPictures.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <QColor>
#include <fstream>
#include <functional>
#include <sstream>

#include "testing/JpegWriter.h"
#include "testing/TempDir.h"

namespace {

using testing_support::EncodeAdobeCmykJpeg;
using testing_support::EncodeJpeg;
using testing_support::FlatGrayJpeg;
using testing_support::JpegOptions;
using testing_support::PhotoLikeImage;
using testing_support::ScopedEnv;
using testing_support::TempDir;

const QSize kStartImageTarget(578, 257);  // the main picture's place with a start image

class PicturesTest : public testing::Test {
 protected:
  TempDir dir;
  std::string mapText = "T:=" + dir.host() + ";Z:=/";
  ScopedEnv env{"TAVELIN_DRIVES", mapText.c_str()};

  // Writes a file below the mapped folder and returns its Windows path.
  std::string Put(const std::string& relative, const std::string& bytes) {
    dir.Write(relative, bytes);
    std::string windows = "T:\\" + relative;
    for (char& c : windows) c = c == '/' ? '\\' : c;
    return windows;
  }
};

// The mean colour of a square of pixels around (x, y).
QColor MeanAround(const QImage& image, int x, int y, int half = 4) {
  long r = 0, g = 0, b = 0, n = 0;
  for (int yy = y - half; yy <= y + half; ++yy)
    for (int xx = x - half; xx <= x + half; ++xx, ++n) {
      const QRgb p = image.pixel(xx, yy);
      r += qRed(p), g += qGreen(p), b += qBlue(p);
    }
  return QColor(int(r / n), int(g / n), int(b / n));
}

void ExpectNear(const QColor& got, const QColor& want, int tolerance) {
  EXPECT_NEAR(got.red(), want.red(), tolerance);
  EXPECT_NEAR(got.green(), want.green(), tolerance);
  EXPECT_NEAR(got.blue(), want.blue(), tolerance);
}

TEST(StoredPictures, DecodeAtTheirDesignSizes) {
  struct Case {
    StoredPicture which;
    QSize size;
  };
  for (const Case& c : {Case{StoredPicture::Logo, {265, 50}}, Case{StoredPicture::Desktop, {578, 312}},
                        Case{StoredPicture::Zelvat, {578, 312}}}) {
    const QImage image = LoadStoredPicture(c.which);
    ASSERT_FALSE(image.isNull()) << int(c.which);
    EXPECT_EQ(image.size(), c.size) << int(c.which);
  }
}

// Decoded ahead on a thread of their own, the pictures are the same as
// decoded on the spot, in the screen's format; each can be taken again.
TEST(StoredPictures, DecodedAheadTheyAreTheSame) {
  StoredPicturesAhead ahead;
  for (int round = 0; round < 2; ++round) {
    for (StoredPicture which : {StoredPicture::Zelvat, StoredPicture::Logo, StoredPicture::Desktop}) {
      const QImage taken = ahead.Take(which);
      const QImage expected = LoadStoredPicture(which).convertToFormat(QImage::Format_RGB32);
      ASSERT_FALSE(taken.isNull()) << int(which) << " round " << round;
      EXPECT_EQ(taken.format(), QImage::Format_RGB32);
      EXPECT_EQ(taken, expected) << int(which) << " round " << round;
    }
  }
}

TEST(StoredPictures, LogoIsTheAccentColourOnWhite) {
  const QImage logo = LoadStoredPicture(StoredPicture::Logo);
  ASSERT_FALSE(logo.isNull());
  ExpectNear(logo.pixelColor(264, 0), Qt::white, 3);
  ExpectNear(logo.pixelColor(264, 49), Qt::white, 3);
  int accent = 0;
  for (int y = 0; y < logo.height(); ++y)
    for (int x = 0; x < logo.width(); ++x) {
      const QColor p = logo.pixelColor(x, y);
      accent += std::abs(p.red() - 0) + std::abs(p.green() - 155) + std::abs(p.blue() - 227) < 30;
    }
  EXPECT_GT(accent, 1000);
}

// The window's two labels (69..559 x 316..361) lie over the large pictures,
// which start at (-2, 80): that band must stay light for the labels to read.
TEST(StoredPictures, LabelBandOfTheLargePicturesIsLight) {
  for (StoredPicture which : {StoredPicture::Desktop, StoredPicture::Zelvat}) {
    const QImage image = LoadStoredPicture(which);
    ASSERT_FALSE(image.isNull());
    int darkest = 255;
    for (int y = 316 - 80; y < 361 - 80; ++y)
      for (int x = 69 + 2; x < 559 + 2; ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
    EXPECT_GE(darkest, 225) << int(which);
  }
}

TEST_F(PicturesTest, StartImageAtAWindowsPathDecodes) {
  const QImage photo = PhotoLikeImage(600, 400);
  const std::string path = Put("Bilder/Startbild von Tavelin.jpg", EncodeJpeg(photo));
  const QImage image = LoadJpegFile(path, kStartImageTarget);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(600, 400));  // at 1/2 it would be too narrow
  ExpectNear(MeanAround(image, 200, 200), MeanAround(photo, 200, 200), 8);
  ExpectNear(MeanAround(image, 550, 50), MeanAround(photo, 550, 50), 8);
}

// The largest of the reductions 1/2, 1/4, 1/8 whose size (rounded up) still
// covers the target in both directions; then smaller ones while the result
// exceeds 8192 pixels a side or 64 MiB.
TEST_F(PicturesTest, ReducesToTheLargestScaleThatCoversTheTarget) {
  struct Case {
    const char* name;
    QSize source;
    QSize target;
    bool progressive;
    QSize expected;
  };
  const Case cases[] = {
      {"12-megapixel photo", {4000, 3000}, kStartImageTarget, false, {1000, 750}},
      {"progressive 12-megapixel photo", {4000, 3000}, kStartImageTarget, true, {1000, 750}},
      {"exactly the target", {578, 257}, kStartImageTarget, false, {578, 257}},
      {"1/8 covers, sizes rounded up", {4700, 2100}, kStartImageTarget, false, {588, 263}},
      {"1/8 one pixel short", {4624, 2048}, kStartImageTarget, false, {1156, 512}},
      {"1/2 covers", {1200, 520}, kStartImageTarget, false, {600, 260}},
      {"smaller than the target", {300, 200}, kStartImageTarget, false, {300, 200}},
      {"narrow and tall", {1000, 4000}, kStartImageTarget, false, {1000, 4000}},
      {"empty target asks for full size", {1600, 1200}, QSize(), false, {1600, 1200}},
      {"covering scale too large, reduced further", {20000, 10000}, {10000, 5000}, false, {5000, 2500}},
      {"30000 x 20000 at 1/8", {30000, 20000}, kStartImageTarget, false, {3750, 2500}},
  };
  for (const Case& c : cases) {
    const std::string path =
        Put("scale.jpg", FlatGrayJpeg(c.source.width(), c.source.height(), c.progressive));
    const QImage image = LoadJpegFile(path, c.target);
    ASSERT_FALSE(image.isNull()) << c.name;
    EXPECT_EQ(image.size(), c.expected) << c.name;
    ExpectNear(image.pixelColor(image.width() / 2, image.height() / 2), QColor(128, 128, 128), 2);
  }
}

std::string Cut(const std::string& bytes, size_t keep) { return bytes.substr(0, keep); }

TEST_F(PicturesTest, DamagedForeignOrOversizedFilesGiveNoPicture) {
  const QImage photo = PhotoLikeImage(800, 600);
  const std::string baseline = EncodeJpeg(photo);
  const std::string progressive = EncodeJpeg(photo, JpegOptions{90, true});
  const std::string huge = FlatGrayJpeg(60000, 60000, false);
  ASSERT_EQ(huge.substr(huge.size() - 2), "\xFF\xD9");
  const size_t hugeHeader = huge.find("\xFF\xDA") + 14;
  const size_t half = baseline.size() / 2;
  std::string padded = EncodeJpeg(PhotoLikeImage(578, 257));
  padded.resize((64u << 20) + 1, '\0');  // bytes after the end marker, one over the cap

  struct Case {
    const char* name;
    std::function<std::string()> bytes;
  };
  const Case cases[] = {
      {"cut in the middle", [&] { return Cut(baseline, half); }},
      {"cut 100 bytes before the end", [&] { return Cut(baseline, baseline.size() - 100); }},
      {"only the end marker missing", [&] { return Cut(baseline, baseline.size() - 2); }},
      {"end marker in the middle of the data", [&] { return Cut(baseline, half) + "\xFF\xD9"; }},
      {"progressive cut in the middle", [&] { return Cut(progressive, progressive.size() / 2); }},
      {"progressive without end marker", [&] { return Cut(progressive, progressive.size() - 2); }},
      {"60000 x 60000, complete", [&] { return huge; }},
      {"60000 x 60000, header only", [&] { return Cut(huge, hugeHeader); }},
      {"progressive 12000 x 12000 needs too much decoder memory",
       [] { return FlatGrayJpeg(12000, 12000, true); }},
      {"file over 64 MiB", [&] { return padded; }},
      {"empty", [] { return std::string(); }},
      {"text", [] { return std::string("Startbild von Tavelin\r\n"); }},
      {"PNG", [] { return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02", 24); }},
      {"start marker only", [] { return std::string("\xFF\xD8"); }},
      {"start marker and garbage", [] { return std::string("\xFF\xD8\xFF\x01garbage"); }},
  };
  for (const Case& c : cases) {
    const std::string path = Put("Startbild von Tavelin.jpg", c.bytes());
    EXPECT_TRUE(LoadJpegFile(path, kStartImageTarget).isNull()) << c.name;
  }

  // The same files whole, and a file right at the cap, do decode.
  padded.resize(64u << 20);
  for (const std::string* bytes : std::initializer_list<const std::string*>{&baseline, &progressive, &padded}) {
    EXPECT_FALSE(LoadJpegFile(Put("whole.jpg", *bytes), kStartImageTarget).isNull());
  }
}

// The probe reads only the header: it accepts what LoadJpegFile may decode,
// including a file cut after its header, and refuses the rest.
TEST_F(PicturesTest, ProbeJudgesTheHeaderOnly) {
  const std::string baseline = EncodeJpeg(PhotoLikeImage(640, 480));
  const std::string progressive = EncodeJpeg(PhotoLikeImage(640, 480), JpegOptions{90, true});
  const std::string huge = FlatGrayJpeg(60000, 60000, false);
  std::string overCap = baseline;
  overCap.resize((64u << 20) + 1, '\0');
  // Two application segments of 60,000 bytes each before the frame header,
  // as a camera's data and a colour profile may put there.
  std::string lateHeader = baseline.substr(0, 2);
  for (int i = 0; i < 2; ++i) lateHeader += "\xFF\xEF\xEA\x62" + std::string(60000, 'x');
  lateHeader += baseline.substr(2);
  dir.MakeDir("folder.jpg");

  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  };
  const Case cases[] = {
      {"baseline", baseline, true},
      {"progressive", progressive, true},
      {"cut in the middle of the data", Cut(baseline, baseline.size() / 2), true},
      {"frame header after 120,000 bytes", lateHeader, true},
      {"cut before that header", Cut(lateHeader, 100000), false},
      {"60000 x 60000", huge, false},
      {"file over 64 MiB", overCap, false},
      {"empty", "", false},
      {"text", "Startbild von Tavelin\r\n", false},
      {"start marker only", "\xFF\xD8", false},
      {"header cut short", Cut(baseline, 40), false},
  };
  for (const Case& c : cases) {
    const std::optional<QSize> size = ProbeJpegFile(Put("probe.jpg", c.bytes));
    EXPECT_EQ(size.has_value(), c.accepted) << c.name;
    if (c.accepted && size) {
      EXPECT_EQ(*size, QSize(640, 480)) << c.name;
    }
  }
  for (const std::string path : {"T:\\missing.jpg", "T:\\folder.jpg", "", "Q:\\unmapped\\x.jpg"})
    EXPECT_FALSE(ProbeJpegFile(path)) << path;
}

TEST_F(PicturesTest, MissingOrUnmappedFilesGiveNoPicture) {
  dir.MakeDir("folder.jpg");
  for (const std::string path : {"T:\\missing.jpg", "T:\\folder.jpg", "", "Q:\\unmapped\\x.jpg"}) {
    EXPECT_TRUE(LoadJpegFile(path, kStartImageTarget).isNull()) << path;
  }
}

TEST_F(PicturesTest, GrayscaleAndCmykPicturesComeOutAsRgb) {
  QImage gray(640, 480, QImage::Format_Grayscale8);
  for (int y = 0; y < gray.height(); ++y)
    for (int x = 0; x < gray.width(); ++x) gray.scanLine(y)[x] = uchar(x * 255 / 639);
  const QImage fromGray = LoadJpegFile(Put("gray.jpg", EncodeJpeg(gray)), kStartImageTarget);
  ASSERT_EQ(fromGray.size(), QSize(640, 480));
  for (int x : {10, 320, 630}) ExpectNear(fromGray.pixelColor(x, 240), QColor(x * 255 / 639, x * 255 / 639, x * 255 / 639), 3);

  // Adobe's inverted inks: stored 255 is no ink, so (255, 0, 0, 255) is full
  // magenta and yellow on white paper: red.
  struct Case {
    uint8_t c, m, y, k;
    QColor expected;
  };
  for (const Case& c : {Case{255, 0, 0, 255, QColor(255, 0, 0)}, Case{255, 255, 255, 128, QColor(128, 128, 128)},
                        Case{0, 255, 255, 255, QColor(0, 255, 255)}}) {
    const QImage image = LoadJpegFile(Put("cmyk.jpg", EncodeAdobeCmykJpeg(64, 48, c.c, c.m, c.y, c.k)), QSize());
    ASSERT_EQ(image.size(), QSize(64, 48));
    ExpectNear(image.pixelColor(32, 24), c.expected, 4);
  }
}

// Peak resident memory of this process in kB since the last reset.
long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
long CurrentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Decoding a 12-megapixel photo at full size needs 36 MB for the pixels
// alone; reduced to 1/4 for the start image it needs a fraction of that.
TEST_F(PicturesTest, TwelveMegapixelPhotoDecodesInBoundedMemory) {
  std::string path;
  {
    const std::string bytes = EncodeJpeg(PhotoLikeImage(4000, 3000));
    path = Put("photo.jpg", bytes);
  }
  // Hands freed memory back, so that the decode cannot hide in it, then
  // starts the peak afresh from what is resident now.
  malloc_trim(0);
  std::ofstream reset("/proc/self/clear_refs");
  if (!(reset << "5" << std::flush)) GTEST_SKIP() << "peak memory cannot be reset here";
  const long before = CurrentKb();
  const QImage image = LoadJpegFile(path, kStartImageTarget);
  const long peak = PeakKb();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1000, 750));
  EXPECT_LT(peak - before, 24 * 1024) << "peak grew by " << (peak - before) << " kB";
}

}  // namespace
