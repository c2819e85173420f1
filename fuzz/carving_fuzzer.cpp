// Feeds random and mutated bytes to every extractor of the type table (right
// after the type's header or one of its other headers, with a few
// look-behind bytes before it) and to a whole scan of an in-memory image,
// with and without quick mode and with an unreadable sector chosen by the
// input.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "carving/carving.h"
#include "carving/extractors.h"
#include "carving/scan_state.h"
#include "carving/scanner.h"
#include "carving/search_spec.h"

namespace {

const char* const kTypes[] = {"jpg", "gif", "bmp", "png", "mpg", "avi", "wav", "rif", "wmv",
                              "mov", "vjpeg", "pdf", "doc", "xls", "ppt", "ole", "htm", "cpp",
                              "zip", "sxw", "sxc", "sxi", "rar", "exe", "wpd"};
constexpr uint64_t kLookBehindBytes = 8;

class FuzzDevice : public InputDevice {
 public:
  FuzzDevice(const uint8_t* data, size_t size, uint64_t bad_sector)
      : data_(data), size_(size), bad_sector_(bad_sector) {}
  uint64_t Size() const override { return size_; }
  int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
    if (offset >= size_) return 0;
    uint64_t end = std::min<uint64_t>(offset + length, size_);
    if (bad_sector_ * 512 < end && offset < bad_sector_ * 512 + 512) {
      errno = EIO;
      return -1;
    }
    std::memcpy(buffer, data_ + offset, end - offset);
    return static_cast<int64_t>(end - offset);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  uint64_t bad_sector_;
};

// Every type registered once; the found files of an input are dropped after
// it, so that inputs stay independent.
struct EveryType {
  sPodDir partition;
  std::unique_ptr<ScanState> state = std::make_unique<ScanState>();
  EveryType() {
    initialize_state(state.get());
    state->partition_folder = &partition;
    for (const char* type : kTypes) set_search_def(state.get(), type, 0);
  }
  void DropFoundFiles() {
    for (sPodDir* folder = partition.first_child; folder; folder = folder->next)
      ReleasePodDirContents(folder);
  }
};

void RunEveryExtractor(const uint8_t* data, size_t size) {
  static EveryType every;
  ScanState* state = every.state.get();
  for (int i = 0; i < state->spec_count; ++i) {
    SearchSpec* spec = &state->search_spec[i];
    // The type's own header and each of its other headers.
    HeaderBytes headers[1 + kMaxOtherHeaders];
    headers[0] = HeaderBytes{spec->header.data(), spec->header.size()};
    const int header_count = 1 + other_headers(*spec, headers + 1);
    for (int h = 0; h < header_count; ++h) {
      for (bool final_window : {false, true}) {
        // Exactly sized, so that a read past either end is caught.
        std::vector<uint8_t> buffer(data, data + std::min<size_t>(size, kLookBehindBytes));
        buffer.resize(kLookBehindBytes, 0);
        buffer.insert(buffer.end(), headers[h].data, headers[h].data + headers[h].size);
        buffer.insert(buffer.end(), data, data + size);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[buffer.size()]);
        std::memcpy(exact.get(), buffer.data(), buffer.size());
        state->final_window = final_window;
        extract_file(state, kLookBehindBytes, exact.get() + kLookBehindBytes,
                     buffer.size() - kLookBehindBytes, spec, 0);
      }
    }
  }
  every.DropFoundFiles();
}

int32_t Continue(uint64_t, uint64_t, sPodFile*, void*) { return 0; }

void ScanImage(const uint8_t* data, size_t size, bool quick) {
  uint64_t bad_sector = size > 0 ? data[0] % 8 : 0;
  FuzzDevice device(data, size, bad_sector);
  sPodDir partition;
  const char* argv[] = {"search", "-Q", "-q"};
  search_device(quick ? 3 : 2, argv, &device, &partition, Continue, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunEveryExtractor(data, size);
  ScanImage(data, size, true);
  ScanImage(data, size, false);
  return 0;
}
