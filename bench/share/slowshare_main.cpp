// slowshare FOLDER MOUNTPOINT [--round-trip-ms MS] [--gbit GBIT] [--threads N]
//
// Shows FOLDER read-only at MOUNTPOINT as the slow share of bench_share does
// (default 0.5 ms per request, 1 Gbit/s), until Ctrl-C or
// `fusermount3 -u MOUNTPOINT`; for trying a copy by hand or under strace.
// At the end it prints the requests it served, by kind.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/share/SlowShare.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fputs("usage: slowshare FOLDER MOUNTPOINT [--round-trip-ms MS] [--gbit GBIT] "
               "[--threads N]\n",
               stderr);
    return 2;
  }
  slowshare::ShareOptions options;
  options.folder = argv[1];
  options.report = true;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--round-trip-ms") options.roundTripMs = std::atof(argv[i + 1]);
    else if (option == "--gbit") options.gigabits = std::atof(argv[i + 1]);
    else if (option == "--threads") options.threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "slowshare: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  return slowshare::ServeShare(options, argv[2], [&] {
    std::fprintf(stderr, "slowshare: %s mounted at %s\n", argv[1], argv[2]);
  });
}
