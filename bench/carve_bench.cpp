// carve-bench IMAGE [kinds | type,type,...]
//
// Times a plain sequential read of the whole image, then a full quick scan
// (all types, or the kinds given: 1 pictures, 2 media, 4 documents), and
// prints both throughputs, the ratio scan time / read time, the bytes the scan
// read (each input byte once: equal to the image size), and the peak memory.
// Where the scan finds JPEG pictures, a third measure reads the image again
// and searches only the pictures' bytes for their end markers, as they
// arrive: no scan that ends a JPEG at its marker can cost less than that.
// Run it twice or after a warm-up read to measure with the page cache warm;
// the first, untimed pass here does that. All measures run on the processor
// the bench starts on: processors of one machine (a virtual one above all)
// can copy at rates a fifth apart, which would swamp the ratio.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "carve/kinds.h"
#include "carving/carving.h"
#include "carving/jpeg_end.h"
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
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Input ranges of the pictures a JPEG scan found, in input order.
using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

// Searches the bytes of `pictures` that lie in the piece at `offset` for end
// markers, as the JPEG extractor does, and counts the markers.
uint64_t SearchPictures(const Ranges& pictures, size_t* next, uint64_t offset, const uint8_t* piece,
                        uint64_t length) {
  const uint64_t end = offset + length;
  while (*next < pictures.size() && pictures[*next].second <= offset) ++*next;
  uint64_t markers = 0;
  for (size_t i = *next; i < pictures.size() && pictures[i].first < end; ++i) {
    const uint64_t from = std::max(pictures[i].first, offset) - offset;
    const uint64_t limit = std::min(pictures[i].second, end) - offset;
    for (uint64_t at = from, eoi = 0; carving::find_jpeg_end(piece, at, limit, &eoi); at = eoi + 1)
      ++markers;
  }
  return markers;
}

// Reads the whole file front to back in 4 MiB pieces into one buffer (a
// chunk at a time); returns bytes. With `pictures`, the bytes of each picture
// are searched for its end right after they arrive, and nothing else is done:
// the least a scan with that end rule costs.
uint64_t PlainRead(const char* path, const Ranges* pictures = nullptr) {
  gf::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<uint8_t> buffer(4 * kMiB);
  uint64_t total = 0, markers = 0;
  size_t next = 0;
  for (;;) {
    ssize_t got = pread(fd.get(), buffer.data(), buffer.size(), static_cast<off_t>(total));
    if (got <= 0) break;
    if (pictures)
      markers += SearchPictures(*pictures, &next, total, buffer.data(), static_cast<uint64_t>(got));
    total += static_cast<uint64_t>(got);
  }
  // The pictures end in markers: none found means nothing was searched.
  if (pictures && !pictures->empty() && markers == 0) return 0;
  return total;
}

void StayOnThisProcessor() {
  int processor = sched_getcpu();
  if (processor < 0) return;
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(processor, &only);
  if (sched_setaffinity(0, sizeof only, &only) == 0)
    std::printf("processor        %d (every measure)\n", processor);
}

int32_t CountFiles(uint64_t, uint64_t, sPodFile* file, void* user_data) {
  if (file) ++*static_cast<uint64_t*>(user_data);
  return 0;
}

int32_t CollectRanges(uint64_t, uint64_t, sPodFile* file, void* user_data) {
  if (file) static_cast<Ranges*>(user_data)->emplace_back(file->offset, file->offset + file->size);
  return 0;
}

// Runs a quick scan for the given types on the image; false with *error set
// when it fails.
bool Scan(const char* image, const std::string& types, ScanProgressCallback callback,
          void* user_data, ScanSummary* summary, std::string* error) {
  auto device = carving::FileDevice::Open(image, false, error);
  if (!device) return false;
  std::vector<const char*> args = {"search", "-q", "-Q"};
  if (!types.empty()) {
    args.push_back("-t");
    args.push_back(types.c_str());
  }
  sPodDir partition;
  return search_device(static_cast<int>(args.size()), args.data(), device.get(), &partition,
                       callback, user_data, error, summary) == 0;
}

bool ScansPictures(const std::string& types) {
  return types.empty() || ("," + types + ",").find(",jpg,") != std::string::npos;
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

  std::string error;
  ScanSummary summary;

  // Each measure is taken kRounds times, alternating, and the fastest round
  // counts: other work on the machine only ever makes a round slower.
  constexpr int kRounds = 3;
  double read_seconds = 1e30, read_cpu = 1e30, scan_seconds = 1e30, scan_cpu = 1e30;
  double floor_seconds = 1e30;
  uint64_t read_bytes = 0, found = 0;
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

    found = 0;
    auto scan_start = Clock::now();
    double scan_cpu_start = CpuSeconds();
    if (!Scan(image, types, CountFiles, &found, &summary, &error)) {
      std::fprintf(stderr, "carve-bench: %s\n", error.c_str());
      return 1;
    }
    scan_seconds = std::min(scan_seconds, Seconds(scan_start));
    scan_cpu = std::min(scan_cpu, CpuSeconds() - scan_cpu_start);
  }

  // The end-marker search alone, in rounds of its own after the scan's, so
  // as not to disturb them: each beside a plain read of its own.
  Ranges pictures;
  ScanSummary pictures_summary;
  if (ScansPictures(types) &&
      !Scan(image, "jpg", CollectRanges, &pictures, &pictures_summary, &error)) {
    std::fprintf(stderr, "carve-bench: %s\n", error.c_str());
    return 1;
  }
  std::sort(pictures.begin(), pictures.end());
  double floor_read_seconds = 1e30;
  for (int round = 0; round < kRounds && !pictures.empty(); ++round) {
    auto read_start = Clock::now();
    PlainRead(image);
    floor_read_seconds = std::min(floor_read_seconds, Seconds(read_start));
    auto floor_start = Clock::now();
    if (PlainRead(image, &pictures) != read_bytes) {
      std::fprintf(stderr, "carve-bench: the pictures' end markers were not found again\n");
      return 1;
    }
    floor_seconds = std::min(floor_seconds, Seconds(floor_start));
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
  if (!pictures.empty()) {
    uint64_t picture_bytes = 0;
    for (const auto& range : pictures) picture_bytes += range.second - range.first;
    std::printf("read + JPEG ends %.3f s  ratio %.3f  (%zu JPEG files, %.1f MiB searched)\n",
                floor_seconds, floor_seconds / floor_read_seconds, pictures.size(),
                static_cast<double>(picture_bytes) / kMiB);
  }
  std::printf("bytes read/size  %" PRIu64 " / %" PRIu64 " = %.4f\n", summary.bytes_read, read_bytes,
              static_cast<double>(summary.bytes_read) / read_bytes);
  std::printf("look-ahead peak  %.1f MiB\n", static_cast<double>(summary.peak_buffer) / kMiB);
  std::printf("peak RSS         %.1f MiB (%.1f MiB before the scan)\n", PeakRssKiB() / 1024.0,
              rss_before / 1024.0);
  return 0;
}
