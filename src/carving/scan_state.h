// The state of one carving run, and the byte-search helpers every extractor
// shares.
//
// A ScanState belongs to exactly one run (`search` or `search_device`) and is
// touched only by the thread that runs it; nothing in the engine is
// process-wide, so independent runs may go on side by side.
//
// Buffers handed to extractors: the header hit H lies at index
// `found_offset` of a buffer whose `found_offset` bytes before H and
// `remaining` bytes from H on are all valid input bytes. The scanner keeps the
// same look-behind (kLookBehind bytes, fewer only at the input's start) and
// offers the same window after H (max(max_len, chunk size) bytes, fewer only
// at the input's end) for every hit, wherever the chunk boundaries fall.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "carving/carving.h"

// Bytes before a hit that every extractor call may read (when the input has
// them): enough for a QuickTime atom that starts before its type field and for
// the text run a source file may have before its first "#include".
constexpr uint64_t kLookBehind = 64 * 1024;

struct ScanState {
  ScanState() { search_spec.reserve(kMaxSearchSpecs); }

  uint64_t mode = 0;             // kMode* bits
  std::string input_file;        // path of the input being scanned

  // The run's type table: entries [0, spec_count) are in use, in
  // registration order. Extractors get pointers into it; its room for
  // kMaxSearchSpecs entries is reserved at once, so it never moves.
  std::vector<SearchSpec> search_spec;
  int32_t spec_count = 0;
  uint8_t wildcard = '?';        // matches any byte in headers, footers, markers

  int32_t chunk = 4;             // chunk size in MiB
  int32_t files_found = 0;
  int32_t block = 512;           // quick-mode step and divisor of file names
  int32_t skip = 0;              // blocks skipped at the start of the input

  sPodDir* partition_folder = nullptr;  // type folders are created under it
  ScanProgressCallback callback = nullptr;
  void* user_data = nullptr;

  // Work areas of the compound-document extractor, kept per run.
  std::shared_ptr<void> ole_work_area;

  // Input ranges [first, second) that could not be read, in input offsets
  // (after the skipped blocks), ascending and merged. No reported file may
  // overlap them.
  std::vector<std::pair<uint64_t, uint64_t>> unreadable;
  uint64_t unreadable_sectors = 0;
  uint64_t total_size = 0;       // size of the input being scanned, 0 unknown
  uint64_t bytes_read = 0;       // input bytes read by the run
  uint64_t peak_buffer = 0;      // largest look-ahead buffer the run held
  bool stopped = false;          // the callback asked to stop
  bool input_gone = false;       // the input vanished; nothing more is read
  bool input_unopened = false;   // process_file could not resolve or open the input

  // True while an extractor runs on the largest window the scanner offers
  // for the current hit: returning nullptr then means "no file here", not
  // "give me more bytes". Extractors whose file has optional parts past
  // their buffer may report what they have when this is set.
  bool final_window = false;

  // How far an extractor searched for its file's end before it asked for
  // more bytes: the next call for the same type and hit (an input offset)
  // goes on from `end` (an offset from the hit) instead of searching the
  // same bytes again.
  struct SearchedTo {
    const SearchSpec* spec = nullptr;
    uint64_t hit = 0;
    uint64_t end = 0;
  } searched;
};

uint64_t get_mode(const ScanState* state, uint64_t bits);
void set_mode(ScanState* state, uint64_t bits);

// True when any byte of [offset, offset + size) could not be read.
bool overlaps_unreadable(const ScanState* state, uint64_t offset, uint64_t size);

// First match of `needle` in `haystack` (a forward search with the needle's
// skip table from init_bm_table; wildcard bytes and the case rule as in
// memwildcardcmp), or nullptr. `start` is the index of the haystack byte the
// needle's last byte is first compared with; bm_search starts at
// needle_len - 1. `direction` is 1 (forward; the only one built-in types use).
const uint8_t* bm_search_skipn(const uint8_t* needle, uint64_t needle_len,
                               const uint8_t* haystack, uint64_t haystack_len,
                               const int32_t* table, int case_sensitive, int direction,
                               uint64_t start, uint8_t wildcard = '?');
const uint8_t* bm_search(const uint8_t* needle, uint64_t needle_len, const uint8_t* haystack,
                         uint64_t haystack_len, const int32_t* table, int case_sensitive,
                         int direction, uint8_t wildcard = '?');

// 0 when the `length` bytes of `data` match `pattern` (wildcard bytes of the
// pattern match anything; with case_sensitive 0, ASCII letters also match
// their other case); otherwise pattern byte minus data byte at the first
// mismatch, both taken as unsigned.
int memwildcardcmp(const uint8_t* pattern, const uint8_t* data, uint64_t length,
                   int case_sensitive, uint8_t wildcard = '?');
