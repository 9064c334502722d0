/*
 * Produces JPEG data for tests in two ways: images and CMYK colours go row by row through libjpeg
 * in Compress, while FlatGrayJpeg puts the segments together byte by byte without an encoder.
 * PhotoLikeImage supplies repeatable picture content for the first way.
 */
#include "testing/JpegWriter.h"

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <stdexcept>

#include <jpeglib.h>

namespace testing_support {
namespace {

// libjpeg requires that error_exit does not return, and its default ends the process; throwing
// lets the test report the message instead.
[[noreturn]] void Throw(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  throw std::runtime_error(message);
}

// Runs the compressor over rows that `row(y)` gives.
template <typename RowFn>
std::string Compress(int width, int height, int components, J_COLOR_SPACE space,
                     const JpegOptions& options, RowFn row) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = Throw;
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself and enlarges it as needed; it belongs
  // to the caller, hence the free below.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // Needs in_color_space to be set, and overwrites quality and scan settings, so those two follow
  // it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row(static_cast<int>(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Buffer and size are final only after jpeg_finish_compress; destroying the compressor does not
  // release the buffer.
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

// High byte first, as JPEG segments require: 67 becomes 0x00 0x43.
void Put16(std::string& out, int value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void PutBytes(std::string& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out += static_cast<char>(b);
}

}  // namespace

std::string EncodeJpeg(const QImage& image, const JpegOptions& options) {
  if (image.format() == QImage::Format_Grayscale8) {
    return Compress(image.width(), image.height(), 1, JCS_GRAYSCALE, options, [&](int y) {
      // libjpeg's row type is not const, but compressing only reads the samples.
      return const_cast<uchar*>(image.constScanLine(y));
    });
  }
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  return Compress(rgb.width(), rgb.height(), 3, JCS_RGB, options,
                  [&](int y) { return const_cast<uchar*>(rgb.constScanLine(y)); });
}

std::string EncodeAdobeCmykJpeg(int width, int height, uint8_t c, uint8_t m, uint8_t y,
                                uint8_t k) {
  std::string row;
  for (int x = 0; x < width; ++x) PutBytes(row, {c, m, y, k});
  // The same row serves every line. libjpeg keeps CMYK input as CMYK by default and adds the Adobe
  // marker, so the four values are not converted.
  return Compress(width, height, 4, JCS_CMYK, JpegOptions{}, [&](int) {
    return reinterpret_cast<JSAMPROW>(row.data());
  });
}

QImage PhotoLikeImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  // The fixed start value makes the same size give the same image each time.
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    uchar* p = image.scanLine(y);
    for (int x = 0; x < width; ++x, p += 3) {
      noise = noise * 1664525u + 1013904223u;
      // The top byte modulo 41 lies in 0 to 40, so the noise runs from -20 to 20.
      const int n = static_cast<int>((noise >> 24) % 41) - 20;
      const int u = x * 255 / width, v = y * 255 / height;
      const int dx = x - width / 3, dy = y - height / 2;
      const bool disc = dx * dx + dy * dy < (height / 4) * (height / 4);
      const int r = (disc ? 220 : u) + n, g = (disc ? 120 : v) + n, b = (disc ? 40 : 255 - u / 2) + n;
      // Noise can push a value past the byte range: 255 + 20 = 275 would wrap to 19 without the
      // clamp.
      p[0] = static_cast<uchar>(std::clamp(r, 0, 255));
      p[1] = static_cast<uchar>(std::clamp(g, 0, 255));
      p[2] = static_cast<uchar>(std::clamp(b, 0, 255));
    }
  }
  return image;
}

// All coefficients are zero, so every sample decodes to the middle grey 128. The scan needs one or
// two bits per block, which keeps even very large dimensions small in bytes.
std::string FlatGrayJpeg(int width, int height, bool progressive) {
  std::string out;
  PutBytes(out, {0xFF, 0xD8});
  PutBytes(out, {0xFF, 0xDB});  // one quantisation table of ones
  // The length counts itself: 2 bytes, 1 for the table number and 64 entries.
  Put16(out, 67);
  out += '\0';
  out.append(64, '\1');
  PutBytes(out, {0xFF, progressive ? 0xC2 : 0xC0});  // frame: 8 bits, one component
  Put16(out, 11);
  out += '\x08';
  Put16(out, height);
  Put16(out, width);
  PutBytes(out, {1, 1, 0x11, 0});
  // Huffman tables with a single one-bit code "0": DC difference 0, and for
  // the AC table end-of-block.
  const int tables[] = {0x00, 0x10};
  // The progressive form holds only a DC scan and so needs no AC table.
  for (int table : std::span<const int>(tables, progressive ? 1 : 2)) {
    PutBytes(out, {0xFF, 0xC4});
    // 2 length bytes, 1 table byte, 16 code counts and 1 symbol make 20.
    Put16(out, 20);
    PutBytes(out, {table, 1});
    out.append(15, '\0');
    out += '\0';
  }
  PutBytes(out, {0xFF, 0xDA});  // scan: all of it, or the DC coefficients only
  Put16(out, 8);
  PutBytes(out, {1, 1, 0x00, 0, progressive ? 0 : 63, 0});
  // Partial blocks count as whole ones: 17 x 9 pixels give 3 * 2 = 6 blocks, so 12 bits or 2
  // bytes, and 6 bits or 1 byte when progressive. The 64-bit product does not overflow for large
  // sizes.
  const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8);
  const uint64_t bits = blocks * (progressive ? 1 : 2);
  out.append(static_cast<size_t>((bits + 7) / 8), '\0');
  PutBytes(out, {0xFF, 0xD9});
  return out;
}

}  // namespace testing_support
