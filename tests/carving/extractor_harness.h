// Shared pieces of the document, archive and media extractor tests: sample
// files, a run with registered types whose extractors are called directly on
// a buffer, and whole scans of an in-memory image.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "carving/carving.h"
#include "carving/extractors.h"
#include "carving/scan_state.h"
#include "carving/scanner.h"
#include "carving/search_spec.h"

namespace carving_test {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadSample(const std::string& name) {
  std::ifstream in(std::string(GF_TEST_DATA_DIR) + "/carving/" + name, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << "missing sample " << name;
  return bytes;
}

inline void Place(Bytes* image, uint64_t offset, const Bytes& bytes) {
  if (image->size() < offset + bytes.size()) image->resize(offset + bytes.size());
  std::memcpy(image->data() + offset, bytes.data(), bytes.size());
}

inline void PutLe32(Bytes* bytes, uint64_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void PutLe16(Bytes* bytes, uint64_t offset, uint16_t value) {
  (*bytes)[offset] = static_cast<uint8_t>(value);
  (*bytes)[offset + 1] = static_cast<uint8_t>(value >> 8);
}
inline uint32_t GetLe32(const Bytes& bytes, uint64_t offset) {
  return static_cast<uint32_t>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                               static_cast<uint32_t>(bytes[offset + 3]) << 24);
}
inline void Append(Bytes* bytes, const std::string& text) {
  bytes->insert(bytes->end(), text.begin(), text.end());
}

struct FoundFile {
  std::string folder;
  std::string name;
  uint64_t offset;
  uint64_t size;
};

inline bool operator==(const FoundFile& a, const FoundFile& b) {
  return a.folder == b.folder && a.name == b.name && a.offset == b.offset && a.size == b.size;
}
inline std::ostream& operator<<(std::ostream& out, const FoundFile& f) {
  return out << f.folder << "/" << f.name << " @" << f.offset << " +" << f.size;
}

class MemoryDevice : public InputDevice {
 public:
  explicit MemoryDevice(const Bytes& bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override {
    if (offset >= bytes_.size()) return 0;
    size_t count = std::min<uint64_t>(length, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, count);
    return static_cast<int64_t>(count);
  }

 private:
  const Bytes& bytes_;
};

// Every file in the partition's type folders, folder by folder.
inline std::vector<FoundFile> FilesIn(const sPodDir& partition) {
  std::vector<FoundFile> found;
  for (const sPodDir* folder = partition.first_child; folder; folder = folder->next)
    for (const sPodFile* file = folder->first_file; file; file = file->next)
      found.push_back({folder->name, file->name, file->offset, file->size});
  return found;
}

// A run with the listed types registered, whose extractors the tests call
// through the dispatcher on buffers of their own.
class TypeRun {
 public:
  explicit TypeRun(const std::vector<std::string>& types) {
    initialize_state(&state_);
    state_.partition_folder = &partition_;
    set_mode(&state_, kModeQuick | kModeQuiet);
    for (const std::string& type : types) EXPECT_EQ(set_search_def(&state_, type.c_str(), 0), 1);
  }

  ScanState* state() { return &state_; }
  SearchSpec* spec(int index = 0) { return &state_.search_spec[static_cast<size_t>(index)]; }

  // Runs the type's extractor on a hit at `hit` of `buffer`, which is
  // treated as the input starting at `input_offset`. With `final_window`
  // the buffer is the largest window the scanner would offer.
  const uint8_t* Extract(const Bytes& buffer, uint64_t hit, int index = 0, bool final_window = true,
                         uint64_t input_offset = 0) {
    state_.final_window = final_window;
    state_.total_size = 0;
    const uint8_t* next = extract_file(&state_, hit, buffer.data() + hit, buffer.size() - hit,
                                       spec(index), input_offset);
    state_.final_window = false;
    return next;
  }

  // Offset of Extract's result from the buffer start, or -1 for none.
  int64_t ExtractPosition(const Bytes& buffer, uint64_t hit, int index = 0,
                          bool final_window = true) {
    const uint8_t* next = Extract(buffer, hit, index, final_window);
    return next == nullptr ? -1 : next - buffer.data();
  }

  std::vector<FoundFile> Found() const { return FilesIn(partition_); }

 private:
  sPodDir partition_;
  ScanState state_;
};

// Scans `image` as a whole input with the listed types, quick mode, as the
// service runs the engine.
inline std::vector<FoundFile> Scan(const Bytes& image, const std::string& types) {
  sPodDir partition;
  MemoryDevice device(image);
  const char* argv[] = {"search", "-q", "-Q", "-t", types.c_str()};
  std::string error;
  EXPECT_EQ(search_device(5, argv, &device, &partition, nullptr, nullptr, &error), 0) << error;
  return FilesIn(partition);
}

// Copies of `sample` cut at several lengths and with single bytes flipped;
// extractors must survive all of them.
inline std::vector<Bytes> DamagedCopies(const Bytes& sample) {
  std::vector<Bytes> copies;
  for (uint64_t cut : {uint64_t{1}, uint64_t{17}, uint64_t{100}, uint64_t{511}, uint64_t{512},
                       uint64_t{1000}, sample.size() / 3, sample.size() / 2, sample.size() - 1}) {
    if (cut < sample.size()) copies.emplace_back(sample.begin(), sample.begin() + cut);
  }
  for (uint64_t i = 0; i < sample.size() && i < 4096; i += 7) {
    Bytes flipped = sample;
    flipped[i] ^= 0xFF;
    copies.push_back(std::move(flipped));
  }
  return copies;
}

// Runs every damaged copy through the run's first type at offset 0 as the
// final window; each call either gives none or a position inside the copy,
// and every file it reports lies inside the copy.
inline void ExpectDamagedCopiesHandled(const std::string& type, const Bytes& sample) {
  for (const Bytes& copy : DamagedCopies(sample)) {
    TypeRun run({type});
    const uint8_t* next = run.Extract(copy, 0);
    if (next != nullptr) {
      EXPECT_GE(next, copy.data());
      EXPECT_LE(next, copy.data() + copy.size());
    }
    for (const FoundFile& file : run.Found()) EXPECT_LE(file.offset + file.size, copy.size());
  }
}

}  // namespace carving_test

namespace carving_test {

constexpr uint64_t kChunk = 4 * 1048576;

// Places `sample` at every block from 16 KiB before to 16 KiB after the
// first chunk boundary, at the input's start and in its last blocks, and
// expects the same files each time: one per listed folder, named with the
// block number and the given extension, with the sample's length.
inline void ExpectSameFilesAtEveryPlacement(
    const Bytes& sample, const std::string& types,
    const std::vector<std::pair<std::string, std::string>>& folders_and_extensions) {
  std::vector<uint64_t> offsets = {0};
  for (uint64_t at = kChunk - 16384; at <= kChunk + 16384; at += 512) offsets.push_back(at);
  const uint64_t image_size = kChunk + 65536 + (sample.size() + 511) / 512 * 512;
  offsets.push_back(image_size - (sample.size() + 511) / 512 * 512);
  for (uint64_t offset : offsets) {
    Bytes image(image_size, 0);
    Place(&image, offset, sample);
    std::vector<FoundFile> expected;
    for (const auto& [folder, extension] : folders_and_extensions)
      expected.push_back({folder, std::to_string(offset / 512) + "." + extension, offset,
                          static_cast<uint64_t>(sample.size())});
    EXPECT_EQ(Scan(image, types), expected) << "file at offset " << offset;
  }
}

}  // namespace carving_test
