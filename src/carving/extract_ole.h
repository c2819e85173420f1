// The compound-document extractor's naming rule and its work areas. The work
// areas belong to the run (ScanState::ole_work_area holds one), are reset at
// every call and are only touched on the scan thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct ScanState;

namespace carving {

constexpr int kOleSectorSize = 512;
constexpr int kOleEntriesPerSector = kOleSectorSize / 4;
constexpr int kOleMaxDirEntries = 500;

// One entry of the compound document's directory.
// A plain record: the work area zero-fills the raw block it lives in.
struct OleDirEntry {
  char name[64];  // printable bytes of the name, at most 63, terminated
  int32_t type;   // 1 storage, 2 stream, 5 root
  int32_t level;
  uint32_t start;
  uint32_t size;
  uint32_t right;
  uint32_t left;
  uint32_t child;
  uint32_t times[4];  // raw time words, non-stream entries only
};

// Raw allocation used for the areas that grow with the document; tests swap
// it for one that fails.
using OleAllocator = void* (*)(size_t bytes);
void* ole_default_allocate(size_t bytes);
void ole_default_release(void* block);

struct OleBlockRelease {
  void operator()(void* block) const { ole_default_release(block); }
};

struct OleWorkArea {
  OleAllocator allocate = ole_default_allocate;

  std::unique_ptr<int32_t, OleBlockRelease> fat;  // FAT sector numbers
  size_t fat_capacity = 0;
  size_t fat_count = 0;

  uint8_t block_list[kOleSectorSize] = {};  // the FAT sector in use
  int64_t curr_fat_block = -1;
  uint8_t buffer[kOleSectorSize] = {};  // the directory sector being parsed

  std::unique_ptr<OleDirEntry, OleBlockRelease> dirlist;
  size_t dir_capacity = 0;
  size_t dir_count = 0;

  int64_t highblk = 0;  // highest sector number read, plus 1

  // Forgets everything of the previous call; the allocator stays.
  void Reset();
};

// The run's work area, created on first use; nullptr when it cannot be made.
OleWorkArea* ole_work_area(ScanState* state);

}  // namespace carving

// The kind of document a stream name reveals ("doc", "xls", "ppt", "mbd",
// "vis", "sdw"), or nullptr when the name says nothing.
const char* check_ole_name(const char* name);
