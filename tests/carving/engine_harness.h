// Shared pieces of the engine tests: an in-memory device with chosen
// unreadable ranges, sample pictures, and a whole scan that collects what it
// reports.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "carving/carving.h"

namespace engine_test {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kChunk = 4 * kMiB;

inline Bytes Sample(const std::string& name) {
  std::ifstream in(std::string(GF_TEST_DATA_DIR) + "/carving/" + name, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << "missing sample " << name;
  return bytes;
}

inline void Place(Bytes* image, uint64_t offset, const Bytes& bytes) {
  ASSERT_LE(offset + bytes.size(), image->size());
  std::copy(bytes.begin(), bytes.end(), image->begin() + static_cast<std::ptrdiff_t>(offset));
}

// A JPEG stretched to `size` bytes with zero bytes in its entropy-coded data:
// still one picture to a carver, and as long as a camera's.
inline Bytes StretchedJpeg(Bytes jpeg, uint64_t size) {
  size_t sos = 0;
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) sos = i;
  EXPECT_GT(sos, 0u);
  EXPECT_LT(jpeg.size(), size);
  size_t data = sos + 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]);
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(data), size - jpeg.size(), 0);
  return jpeg;
}

// Bytes that look like a used card: random, fixed by the seed.
inline Bytes Noise(uint64_t size, uint32_t seed) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// An input held in memory. Reads that touch an unreadable range fail with
// EIO, as a disk does on a bad sector; every byte handed out is counted.
class MemoryDevice : public InputDevice {
 public:
  explicit MemoryDevice(Bytes bytes, bool size_known = true)
      : own_(std::move(bytes)), bytes_(own_), size_known_(size_known) {}
  // Reads `bytes`, which must outlive the device, without a copy.
  explicit MemoryDevice(const Bytes* bytes) : bytes_(*bytes), size_known_(true) {}

  void MarkUnreadable(uint64_t offset, uint64_t length) { bad_.emplace_back(offset, offset + length); }

  uint64_t Size() const override { return size_known_ ? bytes_.size() : 0; }
  int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
    if (offset >= bytes_.size()) return 0;
    uint64_t end = std::min<uint64_t>(offset + length, bytes_.size());
    for (const auto& range : bad_) {
      if (range.first < end && offset < range.second) {
        errno = EIO;
        return -1;
      }
    }
    std::memcpy(buffer, bytes_.data() + offset, end - offset);
    served_ += end - offset;
    return static_cast<int64_t>(end - offset);
  }

  uint64_t served() const { return served_; }

 private:
  Bytes own_;
  const Bytes& bytes_;
  bool size_known_;
  std::vector<std::pair<uint64_t, uint64_t>> bad_;
  uint64_t served_ = 0;
};

struct Found {
  std::string folder;
  std::string name;
  uint64_t offset;
  uint64_t size;
  bool operator==(const Found& o) const {
    return folder == o.folder && name == o.name && offset == o.offset && size == o.size;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << f.folder << "/" << f.name << "@" << f.offset << "+" << f.size;
}

struct CallLog {
  std::vector<Found> files;
  uint64_t polls = 0;
  int stop_after_calls = -1;  // -1: never stop
  int calls = 0;
};

inline int32_t RecordCall(uint64_t total, uint64_t position, sPodFile* file, void* user_data) {
  auto* log = static_cast<CallLog*>(user_data);
  ++log->calls;
  if (file) {
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(position, file->offset);
    log->files.push_back({file->parent->name, file->name, file->offset, file->size});
  } else {
    ++log->polls;
  }
  if (log->stop_after_calls >= 0 && log->calls > log->stop_after_calls) return kScanStop;
  return 0;
}

struct ScanResult {
  int status = 0;
  std::string error;
  ScanSummary summary;
  CallLog log;
  sPodDir partition;
};

// A quick scan of `device` for `types` ("" registers the "all" set).
inline void Scan(InputDevice* device, const std::string& types, ScanResult* result,
                 bool quick = true) {
  std::vector<const char*> args = {"search", "-Q"};
  if (quick) args.push_back("-q");
  if (!types.empty()) {
    args.push_back("-t");
    args.push_back(types.c_str());
  }
  result->status = search_device(static_cast<int>(args.size()), args.data(), device,
                                 &result->partition, RecordCall, &result->log, &result->error,
                                 &result->summary);
}

inline std::vector<Found> ScanPictures(const Bytes& image) {
  MemoryDevice device(&image);
  ScanResult result;
  Scan(&device, "jpg,png,gif,bmp", &result);
  EXPECT_EQ(result.status, 0) << result.error;
  return result.log.files;
}

}  // namespace engine_test
