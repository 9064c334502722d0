// Decoding a start image: a 12-megapixel photo (4000 x 3000, as a camera
// writes it) for the 578 x 257 place of the splash window, against a JPEG of
// exactly that size, both read from a file as the launcher does. The photo
// is decoded at 1/4 with libjpeg's scaling; the time is what a start with
// such a photo adds. Also times the three stored pictures (every start
// decodes them) and the rejection of pictures that claim 60000 x 60000.
// Alternates the cases in each round and prints medians and the ratio.
//
//   bench_jpeg [rounds]     (default 15)
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "forms/mPictures.h"
#include "platform/pathmap.h"
#include "testing/JpegWriter.h"
#include "testing/TempDir.h"

namespace {

using testing_support::EncodeJpeg;
using testing_support::FlatGrayJpeg;
using testing_support::JpegOptions;
using testing_support::PhotoLikeImage;

const QSize kTarget(578, 257);

struct Case {
  const char* label;
  std::string path;  // Windows path of the file; empty for the stored pictures
  bool expectImage;
  std::vector<double> seconds;     // wall clock
  std::vector<double> cpuSeconds;  // this process's processor time, less
                                   // disturbed by other work on the machine
};

// Writes a file and returns its Windows path.
std::string Put(const testing_support::TempDir& dir, const std::string& name,
                const std::string& bytes) {
  const std::string host = dir.Write(name, bytes);
  const std::string windows = platform::ToWindowsPath(host);
  if (windows.empty()) {
    std::fprintf(stderr, "bench_jpeg: %s has no Windows path\n", host.c_str());
    std::exit(1);
  }
  return windows;
}

bool RunOnce(const Case& c) {
  if (c.path.empty()) {
    return !LoadStoredPicture(StoredPicture::Logo).isNull() &&
           !LoadStoredPicture(StoredPicture::Desktop).isNull() &&
           !LoadStoredPicture(StoredPicture::Zelvat).isNull();
  }
  return !LoadJpegFile(c.path, kTarget).isNull();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  testing_support::TempDir dir;

  std::printf("making the test pictures...\n");
  std::vector<Case> cases;
  {
    const QImage photo = PhotoLikeImage(4000, 3000);
    const std::string baseline = EncodeJpeg(photo, JpegOptions{92, false});
    const std::string progressive = EncodeJpeg(photo, JpegOptions{92, true});
    const std::string small = EncodeJpeg(PhotoLikeImage(578, 257), JpegOptions{92, false});
    const std::string huge = FlatGrayJpeg(60000, 60000, false);
    std::printf("photo %.1f MB, progressive %.1f MB, small %.0f kB\n", baseline.size() / 1e6,
                progressive.size() / 1e6, small.size() / 1e3);
    cases.push_back({"578 x 257 JPEG", Put(dir, "small.jpg", small), true, {}, {}});
    cases.push_back({"4000 x 3000 photo", Put(dir, "photo.jpg", baseline), true, {}, {}});
    cases.push_back({"4000 x 3000 progressive", Put(dir, "progressive.jpg", progressive), true, {}, {}});
    cases.push_back({"stored pictures (all 3)", "", true, {}, {}});
    cases.push_back({"60000 x 60000 header", Put(dir, "header.jpg", huge.substr(0, 400)), false, {}, {}});
    cases.push_back({"60000 x 60000 complete (14 MB)", Put(dir, "huge.jpg", huge), false, {}, {}});
  }

  for (int round = 0; round < rounds; ++round) {
    for (Case& c : cases) {
      bool ok = false;
      const std::clock_t cpu = std::clock();
      c.seconds.push_back(bench::Seconds([&] { ok = RunOnce(c); }));
      c.cpuSeconds.push_back(double(std::clock() - cpu) / CLOCKS_PER_SEC);
      if (ok != c.expectImage) {
        std::fprintf(stderr, "bench_jpeg: %s: unexpected result\n", c.label);
        return 1;
      }
    }
  }

  std::printf("\nmedian of %d rounds, target %d x %d:       wall        cpu\n", rounds,
              kTarget.width(), kTarget.height());
  for (const Case& c : cases) {
    std::printf("  %-32s %8.2f ms %8.2f ms\n", c.label, bench::Median(c.seconds) * 1e3,
                bench::Median(c.cpuSeconds) * 1e3);
  }
  const double small = bench::Median(cases[0].seconds), smallCpu = bench::Median(cases[0].cpuSeconds);
  std::printf("\nratio photo / 578 x 257 JPEG:       %6.1f (cpu %.1f)\n",
              bench::Median(cases[1].seconds) / small, bench::Median(cases[1].cpuSeconds) / smallCpu);
  std::printf("ratio progressive / 578 x 257 JPEG: %6.1f (cpu %.1f)\n",
              bench::Median(cases[2].seconds) / small, bench::Median(cases[2].cpuSeconds) / smallCpu);
  std::printf("a start with the photo decodes %.1f ms (cpu %.1f ms) more than with a 578 x 257 start image\n",
              (bench::Median(cases[1].seconds) - small) * 1e3,
              (bench::Median(cases[1].cpuSeconds) - smallCpu) * 1e3);
  return 0;
}
