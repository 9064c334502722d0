// The pictures of the splash window: the three stored with the launcher and
// the start image an installation may provide, all decoded with libjpeg.
#pragma once

#include <QImage>
#include <QSize>
#include <array>
#include <optional>
#include <string>
#include <thread>

enum class StoredPicture { Logo, Desktop, Zelvat };  // 265x50, 578x312, 578x312

/// The picture stored with the splash window, decoded with libjpeg at its
/// full size (265x50 for the logo, 578x312 for the others). A null QImage
/// only when the built-in data cannot be decoded.
QImage LoadStoredPicture(StoredPicture which);

/// The three stored pictures, decoded on a thread of their own from the
/// moment this object is made and converted to the format the screen shows
/// them in, so that this work overlaps with the making of the application
/// and its window. Take waits for that thread; when it could not be
/// started, the pictures are decoded on the spot.
class StoredPicturesAhead {
 public:
  StoredPicturesAhead();
  /// Waits for the thread.
  ~StoredPicturesAhead();
  StoredPicturesAhead(const StoredPicturesAhead&) = delete;
  StoredPicturesAhead& operator=(const StoredPicturesAhead&) = delete;

  /// The picture `which` as LoadStoredPicture decodes it, in the screen's
  /// format; handed over once, a second Take decodes it anew. A null QImage
  /// only when the built-in data cannot be decoded.
  QImage Take(StoredPicture which);

 private:
  void Join();

  std::thread thread_;
  std::array<std::optional<QImage>, 3> pictures_;  // by StoredPicture, in its order
};

/// Reads and decodes the JPEG file at a Windows path, reduced with libjpeg's
/// scaling (1/2, 1/4 or 1/8) so that it is no larger than needed to fill
/// `target`: the largest reduction whose size still covers `target` in both
/// directions (an empty `target` asks for the full size). Returns an RGB
/// image, or a null QImage when the file is not a JPEG, is empty, truncated,
/// corrupt, unreadable, larger than 64 MiB, or too large even at the
/// smallest scale (more than 8192 pixels a side or 64 MiB of pixels, or more
/// decoder memory than allowed).
QImage LoadJpegFile(const std::string& path, QSize target);

/// Checks cheaply whether LoadJpegFile may succeed: reads the file at a
/// Windows path and only its JPEG header, without decoding the picture.
/// Returns the picture's full size, or nullopt when the file is unreadable,
/// empty, larger than 64 MiB, not a JPEG, of a colour space that cannot be
/// shown, or too large even at the smallest scale. Damage in the data after
/// the header is found only by LoadJpegFile.
std::optional<QSize> ProbeJpegFile(const std::string& path);
