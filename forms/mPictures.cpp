// JPEG decoding with libjpeg for the splash window's pictures.
//
// libjpeg reports errors through a callback that must not return; ours
// jumps back with longjmp. The function that calls setjmp and everything
// between it and libjpeg keep only trivially destructible objects alive, so
// the jump skips no destructor.
#include "forms/mPictures.h"

#include <QFile>
#include <QString>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <string_view>
#include <utility>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/filesystem.h"

// The resource file is compiled into a static library; referencing its
// initialiser keeps the linker from dropping it.
static bool InitPictureResourcesOnce() {
  Q_INIT_RESOURCE(pictures);
  return true;
}

static void InitPictureResources() {
  static const bool done = InitPictureResourcesOnce();
  (void)done;
}

namespace {

// Bounds that keep a huge or hostile picture from taking the launcher's
// memory or time. The file is read whole; libjpeg keeps its own working
// memory (for a progressive picture: every coefficient of the full size,
// 36 MB for a 12-megapixel photo) below kMaxDecoderMemory, and the decoded
// image stays below the output bounds.
constexpr size_t kMaxFileBytes = 64u << 20;
// A JPEG file's frame header follows its first segments (the camera's data
// with a small preview picture, a colour profile): in most photos within
// this many bytes, and only the others are read whole to find it. The
// start image lies in the installation, often on the server, where every
// byte read for the header crosses the network once more.
constexpr size_t kProbeBytes = 64u << 10;
constexpr long kMaxDecoderMemory = 96L << 20;
constexpr JDIMENSION kMaxOutputSide = 8192;
constexpr uint64_t kMaxOutputBytes = 64u << 20;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

[[noreturn]] void FailDecode(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings that leave the picture intact: an unknown JFIF version or colour
// transform code, a damaged colour profile, stray bytes between two
// segments (some cameras write them). Every other warning means data that is
// missing or damaged (a truncated file, a bad Huffman code, a marker in the
// middle of the data), and the picture would show grey or garbled areas.
bool IsHarmlessWarning(int code) {
  return code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC ||
         code == JWRN_EXTRANEOUS_DATA;
}

void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  if (!IsHarmlessWarning(cinfo->err->msg_code)) FailDecode(cinfo);
  cinfo->err->num_warnings++;
}

void OutputNothing(j_common_ptr) {}

// Owns the decompressor; destroying it frees all of libjpeg's memory, also
// after a jump out of the middle of a decode.
struct Decompressor {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};

  Decompressor() {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = FailDecode;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputNothing;
  }
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

bool Covers(const jpeg_decompress_struct& cinfo, QSize target) {
  return cinfo.output_width >= static_cast<JDIMENSION>(target.width()) &&
         cinfo.output_height >= static_cast<JDIMENSION>(target.height());
}

bool WithinOutputBounds(const jpeg_decompress_struct& cinfo) {
  const uint64_t bytes = uint64_t{cinfo.output_width} * cinfo.output_height * 3;
  return cinfo.output_width <= kMaxOutputSide && cinfo.output_height <= kMaxOutputSide &&
         bytes <= kMaxOutputBytes;
}

// Picks the scale: the largest reduction that still covers `target`, then
// smaller ones while the output is too large. False when even 1/8 is.
bool ChooseScale(jpeg_decompress_struct& cinfo, QSize target) {
  static constexpr unsigned kDenominators[] = {8, 4, 2, 1};
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  if (!target.isEmpty()) {
    for (unsigned denom : kDenominators) {
      cinfo.scale_denom = denom;
      jpeg_calc_output_dimensions(&cinfo);
      if (Covers(cinfo, target)) break;
    }
  }
  for (;;) {
    jpeg_calc_output_dimensions(&cinfo);
    if (WithinOutputBounds(cinfo)) return true;
    if (cinfo.scale_denom >= 8) return false;
    cinfo.scale_denom *= 2;
  }
}

// Picks the output colour space: RGB straight from libjpeg where it can
// convert, CMYK (converted here) for four-channel pictures.
bool ChooseColorSpace(jpeg_decompress_struct& cinfo) {
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_RGB:
    case JCS_YCbCr:
      cinfo.out_color_space = JCS_EXT_RGB;
      return true;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;
      return true;
    default:
      return false;
  }
}

// One CMYK row to RGB. Pictures with an Adobe marker store the inks
// inverted (0 is full ink), as Adobe's programs write them.
void CmykRowToRgb(const JSAMPLE* cmyk, uchar* rgb, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned c = inverted ? cmyk[0] : 255u - cmyk[0];
    const unsigned m = inverted ? cmyk[1] : 255u - cmyk[1];
    const unsigned y = inverted ? cmyk[2] : 255u - cmyk[2];
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    rgb[0] = static_cast<uchar>((c * k + 127) / 255);
    rgb[1] = static_cast<uchar>((m * k + 127) / 255);
    rgb[2] = static_cast<uchar>((y * k + 127) / 255);
  }
}

// Reads every scanline into `image`, which it sizes.
bool ReadPixels(jpeg_decompress_struct& cinfo, QImage& image) {
  image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                 QImage::Format_RGB888);
  if (image.isNull()) return false;
  const bool cmyk = cinfo.out_color_space == JCS_CMYK;
  JSAMPARRAY cmykRow =
      cmyk ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                        cinfo.output_width * 4, 1)
           : nullptr;
  while (cinfo.output_scanline < cinfo.output_height) {
    uchar* line = image.scanLine(static_cast<int>(cinfo.output_scanline));
    if (cmyk) {
      if (jpeg_read_scanlines(&cinfo, cmykRow, 1) != 1) return false;
      CmykRowToRgb(cmykRow[0], line, cinfo.output_width, cinfo.saw_Adobe_marker);
    } else {
      JSAMPROW row = line;
      if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
    }
  }
  return true;
}

// Sets up the decompressor on `bytes` with its memory limit and reads the
// header. Called after the caller's setjmp, where libjpeg's errors land.
bool StartReading(Decompressor& d, std::string_view bytes) {
  jpeg_create_decompress(&d.cinfo);
  d.cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  return jpeg_read_header(&d.cinfo, TRUE) == JPEG_HEADER_OK;
}

// The decode proper. Every libjpeg error and every damaged-data warning
// comes back here through longjmp and makes it return false.
bool Decode(Decompressor& d, std::string_view bytes, QSize target, QImage& image) {
  if (setjmp(d.err.jump)) return false;
  if (!StartReading(d, bytes)) return false;
  if (!ChooseColorSpace(d.cinfo) || !ChooseScale(d.cinfo, target)) return false;
  jpeg_start_decompress(&d.cinfo);
  if (!ReadPixels(d.cinfo, image)) return false;
  // Reads on to the end marker, so that a file cut after the last scanline
  // still counts as truncated.
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

// Reads the header only, and checks that a colour space and a scale for it
// exist. Errors come back here through longjmp and make it return false.
bool ReadHeader(Decompressor& d, std::string_view bytes) {
  if (setjmp(d.err.jump)) return false;
  return StartReading(d, bytes) && ChooseColorSpace(d.cinfo) && ChooseScale(d.cinfo, QSize());
}

// The picture size in the header of JPEG data; nothing when the header is
// damaged, cut short or describes a picture that is not decoded.
std::optional<QSize> HeaderSize(std::string_view bytes) {
  Decompressor decompressor;
  if (!ReadHeader(decompressor, bytes)) return std::nullopt;
  return QSize(static_cast<int>(decompressor.cinfo.image_width),
               static_cast<int>(decompressor.cinfo.image_height));
}

// Decodes JPEG data, reduced for `target` as LoadJpegFile describes; a null
// image on any failure.
QImage DecodeJpeg(std::string_view bytes, QSize target) {
  if (bytes.empty()) return QImage();
  QImage image;
  Decompressor decompressor;
  if (!Decode(decompressor, bytes, target, image)) return QImage();
  return image;
}

QString ResourcePath(StoredPicture which) {
  switch (which) {
    case StoredPicture::Logo:
      return QStringLiteral(":/pictures/logo.jpg");
    case StoredPicture::Desktop:
      return QStringLiteral(":/pictures/desktop.jpg");
    case StoredPicture::Zelvat:
      return QStringLiteral(":/pictures/zelvat.jpg");
  }
  return QString();
}

}  // namespace

QImage LoadStoredPicture(StoredPicture which) {
  InitPictureResources();
  QFile file(ResourcePath(which));
  if (!file.open(QIODevice::ReadOnly)) return QImage();
  const QByteArray bytes = file.readAll();
  return DecodeJpeg(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                    QSize());
}

namespace {

// A stored picture in the format of the screen's pixmaps, so that making a
// pixmap of it needs no conversion on the window's thread.
QImage ScreenPicture(StoredPicture which) {
  QImage image = LoadStoredPicture(which);
  if (image.isNull()) return image;
  return std::move(image).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

StoredPicturesAhead::StoredPicturesAhead() {
  try {
    thread_ = std::thread([this] {
      for (size_t i = 0; i < pictures_.size(); ++i)
        pictures_[i] = ScreenPicture(static_cast<StoredPicture>(i));
    });
  } catch (...) {
    // No thread: Take decodes each picture itself.
  }
}

StoredPicturesAhead::~StoredPicturesAhead() { Join(); }

void StoredPicturesAhead::Join() {
  if (thread_.joinable()) thread_.join();
}

QImage StoredPicturesAhead::Take(StoredPicture which) {
  Join();
  std::optional<QImage> picture =
      std::exchange(pictures_.at(static_cast<size_t>(which)), std::nullopt);
  return picture ? std::move(*picture) : ScreenPicture(which);
}

QImage LoadJpegFile(const std::string& path, QSize target) {
  const std::optional<std::string> bytes = platform::ReadWholeFile(path, kMaxFileBytes);
  if (!bytes) return QImage();
  return DecodeJpeg(*bytes, target);
}

std::optional<QSize> ProbeJpegFile(const std::string& path) {
  const std::optional<platform::FileHead> head = platform::ReadStampedFileHead(path, kProbeBytes);
  if (!head || head->text.empty() || head->size > kMaxFileBytes) return std::nullopt;
  if (const std::optional<QSize> size = HeaderSize(head->text)) return size;
  if (head->size <= head->text.size()) return std::nullopt;
  const std::optional<std::string> bytes = platform::ReadWholeFile(path, kMaxFileBytes);
  if (!bytes) return std::nullopt;
  return HeaderSize(*bytes);
}
