// JPEG test pictures made in the test: encoded with libjpeg's compressor, or
// written byte by byte where a picture must be larger than an encoder could
// handle quickly.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>

namespace testing_support {

struct JpegOptions {
  int quality = 90;
  bool progressive = false;
};

/// The image as the bytes of a JPEG file, encoded with libjpeg: grayscale
/// for a Format_Grayscale8 image, else YCbCr with 2x2 chroma subsampling as
/// cameras write it.
std::string EncodeJpeg(const QImage& image, const JpegOptions& options = {});

/// A uniform CMYK picture with an Adobe marker; the four values are stored
/// as given (Adobe's programs store inverted inks: 255 is no ink).
std::string EncodeAdobeCmykJpeg(int width, int height, uint8_t c, uint8_t m, uint8_t y,
                                uint8_t k);

/// A picture with the detail of a photograph (colour gradients, shapes and
/// fine noise), so that it compresses and decodes like one. The same size
/// gives the same picture.
QImage PhotoLikeImage(int width, int height);

/// A hand-made grayscale JPEG of one flat mid grey (128), built with
/// one-code Huffman tables so that each 8x8 block takes two bits (one in the
/// single DC scan of a progressive file): even a 60000 x 60000 picture is a
/// complete, valid file of 14 MB that libjpeg decodes.
std::string FlatGrayJpeg(int width, int height, bool progressive);

}  // namespace testing_support
