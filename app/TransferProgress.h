// How far the copying of an update run has come, in files and bytes, and
// how the launcher and its tools show it.
#pragma once

#include <cstdint>
#include <string>

/// Files and bytes done so far, out of the files and bytes of the source
/// tree. A file is done when its copy ended or it needed none.
struct TransferProgress {
  int64_t filesDone = 0;
  int64_t filesTotal = 0;
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;
};

/// The share of the work done, from 0 to 1: the mean of the shares of files
/// and of bytes, since over a network each file costs its round trips and
/// each byte its transfer; files alone when there are no bytes. Done counts
/// above the totals count as the totals. 0 while no totals are known.
double TransferFraction(const TransferProgress& progress);

/// The figures in German, e.g. "1.234 von 4.000 Dateien, 56,3 von 229,0 MB"
/// (MB of 1024 × 1024 bytes).
std::string TransferText(const TransferProgress& progress);
