// carve-bench IMAGE [kinds | type,type,...]
//
// Times a plain sequential read of the whole image, then a full quick scan
// (all types, or the kinds given: 1 pictures, 2 media, 4 documents), and
// prints both throughputs, the ratio scan time / read time, the bytes the scan
// read (each input byte once: equal to the image size), and the peak memory.
// Run it twice or after a warm-up read to measure with the page cache warm;
// the first, untimed pass here does that. Both measures run on the processor
// the bench starts on: processors of one machine (a virtual one above all)
// can copy at rates a fifth apart, which would swamp the ratio.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "carve/kinds.h"
#include "carving/carving.h"
#include "carving/linux/file_device.h"
#include "common/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor time of this process: less disturbed than wall time when other
// work shares the machine.
double CpuSeconds() {
  timespec now {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Reads the whole file front to back in 4 MiB pieces into one buffer (a
// chunk at a time, with nothing done to the bytes); returns bytes.
uint64_t PlainRead(const char* path) {
  gf::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<uint8_t> buffer(4 * kMiB);
  uint64_t total = 0;
  for (;;) {
    ssize_t got = pread(fd.get(), buffer.data(), buffer.size(), static_cast<off_t>(total));
    if (got <= 0) break;
    total += static_cast<uint64_t>(got);
  }
  return total;
}

void StayOnThisProcessor() {
  int processor = sched_getcpu();
  if (processor < 0) return;
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(processor, &only);
  if (sched_setaffinity(0, sizeof only, &only) == 0)
    std::printf("processor        %d (both measures)\n", processor);
}

int32_t CountFiles(uint64_t, uint64_t, sPodFile* file, void* user_data) {
  if (file) ++*static_cast<uint64_t*>(user_data);
  return 0;
}

long PeakRssKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double MiBPerSecond(uint64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / kMiB / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: carve-bench IMAGE [kinds | type,type,...]\n");
    return 2;
  }
  const char* image = argv[1];
  // A number is a kind bit set, anything else a list of type names.
  std::string types;
  if (argc > 2) {
    const std::string choice = argv[2];
    const bool is_kinds = choice.find_first_not_of("0123456789") == std::string::npos;
    types = is_kinds ? carve::TypeListForKinds(std::strtoul(choice.c_str(), nullptr, 10)) : choice;
  }

  StayOnThisProcessor();
  PlainRead(image);  // warm the page cache
  long rss_before = PeakRssKiB();

  // Each measure is taken kRounds times, alternating, and the fastest round
  // counts: other work on the machine only ever makes a round slower.
  constexpr int kRounds = 3;
  double read_seconds = 1e30, read_cpu = 1e30, scan_seconds = 1e30, scan_cpu = 1e30;
  uint64_t read_bytes = 0, found = 0;
  ScanSummary summary;
  std::string error;
  for (int round = 0; round < kRounds; ++round) {
    auto read_start = Clock::now();
    double read_cpu_start = CpuSeconds();
    read_bytes = PlainRead(image);
    read_seconds = std::min(read_seconds, Seconds(read_start));
    read_cpu = std::min(read_cpu, CpuSeconds() - read_cpu_start);
    if (read_bytes == 0) {
      std::fprintf(stderr, "carve-bench: cannot read %s\n", image);
      return 1;
    }

    auto device = carving::FileDevice::Open(image, false, &error);
    if (!device) {
      std::fprintf(stderr, "carve-bench: %s\n", error.c_str());
      return 1;
    }
    std::vector<const char*> args = {"search", "-q", "-Q"};
    if (!types.empty()) {
      args.push_back("-t");
      args.push_back(types.c_str());
    }
    sPodDir partition;
    found = 0;
    auto scan_start = Clock::now();
    double scan_cpu_start = CpuSeconds();
    int status = search_device(static_cast<int>(args.size()), args.data(), device.get(),
                               &partition, CountFiles, &found, &error, &summary);
    scan_seconds = std::min(scan_seconds, Seconds(scan_start));
    scan_cpu = std::min(scan_cpu, CpuSeconds() - scan_cpu_start);
    if (status != 0) {
      std::fprintf(stderr, "carve-bench: %s\n", error.c_str());
      return 1;
    }
  }

  std::printf("image            %s (%" PRIu64 " bytes)\n", image, read_bytes);
  std::printf("types            %s\n", types.empty() ? "all" : types.c_str());
  std::printf("rounds           %d (fastest counts)\n", kRounds);
  std::printf("plain read       %.3f s  %.1f MiB/s\n", read_seconds,
              MiBPerSecond(read_bytes, read_seconds));
  std::printf("quick scan       %.3f s  %.1f MiB/s  (%" PRIu64 " files)\n", scan_seconds,
              MiBPerSecond(summary.bytes_read, scan_seconds), found);
  std::printf("scan/read ratio  %.3f  (processor time %.3f s / %.3f s = %.3f)\n",
              scan_seconds / read_seconds, scan_cpu, read_cpu, scan_cpu / read_cpu);
  std::printf("bytes read/size  %" PRIu64 " / %" PRIu64 " = %.4f\n", summary.bytes_read,
              read_bytes, static_cast<double>(summary.bytes_read) / read_bytes);
  std::printf("look-ahead peak  %.1f MiB\n", static_cast<double>(summary.peak_buffer) / kMiB);
  std::printf("peak RSS         %.1f MiB (%.1f MiB before the scan)\n", PeakRssKiB() / 1024.0,
              rss_before / 1024.0);
  return 0;
}
