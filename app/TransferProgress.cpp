/*
 * Turns the counts of a copy run into a fraction for a progress display and into a German text.
 * Both functions work from the passed counts alone and keep no state.
 */
#include "app/TransferProgress.h"

#include <algorithm>
#include <cstdio>

namespace {

double Share(int64_t done, int64_t total) {
  if (total <= 0) return 1.0;
  return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

// A count with "." between groups of three digits.
std::string Grouped(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), ".");
  return value < 0 ? "-" + digits : digits;
}

// Bytes as MB with one decimal after a comma.
std::string Megabytes(int64_t bytes) {
  // Half a megabyte is added to round to the nearest tenth: 1,500,000 bytes give 14 tenths, shown
  // as "1,4".
  const int64_t tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
  return Grouped(tenths / 10) + "," + std::to_string(tenths % 10);
}

}  // namespace

double TransferFraction(const TransferProgress& progress) {
  if (progress.filesTotal <= 0 && progress.bytesTotal <= 0) return 0.0;
  const double files = Share(progress.filesDone, progress.filesTotal);
  // Without bytes, Share would give 1.0 and the progress would start at one half.
  const double bytes =
      progress.bytesTotal > 0 ? Share(progress.bytesDone, progress.bytesTotal) : files;
  return (files + bytes) / 2;
}

std::string TransferText(const TransferProgress& progress) {
  return Grouped(progress.filesDone) + " von " + Grouped(progress.filesTotal) +
         (progress.filesTotal == 1 ? " Datei, " : " Dateien, ") +
         Megabytes(progress.bytesDone) + " von " + Megabytes(progress.bytesTotal) + " MB";
}
