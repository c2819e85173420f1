// The carving engine: finds files in the raw bytes of a partition or image by
// their content and reports each as an sPodFile under its type folder.
//
// A run (`search`) owns all of its state; several runs may go on at once in
// one process as long as each has its own partition folder. Everything below
// runs on the caller's thread; the callback may block (the service parks a
// paused scan in it) and the engine holds no lock while calling it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cgf/pod_records.h"

// (total, position, found file or none, user data) -> -2 stops the run.
// Three kinds of call: a poll (total, chunk offset, none), chunk done (total,
// bytes scanned so far, none) and file found (0, file offset, file).
using ScanProgressCallback = int32_t (*)(uint64_t total, uint64_t position, sPodFile* file,
                                         void* user_data);

constexpr int32_t kScanStop = -2;
constexpr int kMaxSearchSpecs = 50;
constexpr int kMaxMarkers = 5;
constexpr uint64_t kMiB = 1048576;

// mode bits
constexpr uint64_t kModeVerbose = 2;
constexpr uint64_t kModeQuiet = 4;
constexpr uint64_t kModeQuick = 16;
constexpr uint64_t kModeMultipleInputs = 128;

struct Marker {
  std::vector<uint8_t> value;
  int32_t len = 0;
  int32_t table[256] = {};
};

// One carvable type of a run.
struct SearchSpec {
  std::string extension;        // also the found files' extension; extractors may change it
  int32_t type_id = 0;          // selects the extractor
  uint64_t max_len = 0;         // largest file carved, in bytes
  std::vector<uint8_t> header;
  int32_t header_len = 0;
  int32_t header_table[256] = {};
  std::vector<uint8_t> footer;
  int32_t footer_len = 0;
  int32_t footer_table[256] = {};
  Marker markers[kMaxMarkers];
  int32_t marker_count = 0;
  int32_t match_mode = 0;
  int32_t case_sensitive = 1;
  int32_t found_count = 0;
  std::string comment;          // scratch notes, never reported
  int32_t written = 0;          // the current header produced a file
  sPodDir* type_folder = nullptr;
};

// A readable input: a device or an image file, or an in-memory fake in tests.
class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // Size in bytes, 0 when unknown.
  virtual uint64_t Size() const = 0;
  // Reads up to `length` bytes at `offset`. Returns the count read, 0 at the
  // end of the input, -1 on a read error (errno set).
  virtual int64_t ReadAt(uint64_t offset, void* buffer, size_t length) = 0;
  // Smallest unit the device reads; unreadable areas are skipped in it.
  virtual uint32_t SectorSize() const { return 512; }
  // Asked after a read error: true when the input itself has gone away (a
  // removed stick, a detached loop device) rather than one area failing, so
  // that reading on would only fail again.
  virtual bool Vanished() { return false; }
};

struct ScanState;

// Extractor contract. `found_at` (H) is the header hit inside a buffer whose
// `remaining` (R) bytes from H on are all valid; `found_offset` is H's index
// in that buffer and `chunk_offset` the input offset of the buffer's first
// byte, so the hit lies at input offset found_offset + chunk_offset.
// Returns the buffer position where the type's search goes on, or nullptr
// ("none"): the file runs past the buffer (the scanner then offers a larger
// window) or, after that window, nothing was found.
// Extractors never read at or beyond H + R.
using Extractor = const uint8_t* (*)(ScanState* state, uint64_t found_offset,
                                     const uint8_t* found_at, uint64_t remaining,
                                     SearchSpec* spec, uint64_t chunk_offset);

// Turns an extractor's decision into a found-file record in its type's
// folder and hands it to the run's callback. `offset` is the input offset of
// the file's first byte. Returns 1 when reported, 0 when the range includes
// unreadable bytes of the input (nothing is reported then).
int write_to_disk(ScanState* state, SearchSpec* spec, uint64_t size, const uint8_t* data,
                  uint64_t offset);

// Results of `search` and `search_device` besides 0.
constexpr int kSearchFailed = 1;            // bad arguments, no memory
constexpr int kSearchInputUnreadable = 2;   // the input could not be opened, or none of it read
constexpr int kSearchInputGone = 3;         // the input went away during the run

// The only entry point of the service. argv holds "search", options ("-q",
// "-t LIST", "-i PATH", "-v", "-Q") as the recovery service builds them.
// Returns 0 when the run ended normally (also when stopped by the callback,
// and when isolated unreadable sectors were skipped); otherwise one of the
// kSearch* results, with the reason in *error when given. Files found before
// an input went away stay reported. The engine never ends the process.
int search(int argc, const char* const* argv, sPodDir* partition_folder,
           ScanProgressCallback callback, void* user_data, std::string* error = nullptr);

// What a run saw of its input, for tools, benchmarks and tests.
struct ScanSummary {
  uint64_t total_size = 0;          // input size, 0 when unknown
  uint64_t bytes_read = 0;          // input bytes read (each byte is read once)
  uint64_t unreadable_sectors = 0;  // sectors skipped after read errors
  uint64_t peak_buffer = 0;         // largest look-ahead buffer held, in bytes
  int32_t files_found = 0;
  bool stopped = false;             // the callback asked to stop
  bool input_gone = false;          // the input went away; the run ended there
};

// Same as `search`, on an input the caller opened: argv holds the options
// only ("-i" is not used). Tests give it an in-memory device.
int search_device(int argc, const char* const* argv, InputDevice* device,
                  sPodDir* partition_folder, ScanProgressCallback callback, void* user_data,
                  std::string* error = nullptr, ScanSummary* summary = nullptr);
