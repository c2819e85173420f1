// Small pieces shared by the document, archive and media extractors: bounded
// pattern searches over an extractor's buffer and a scoped extension change.
// Everything here stays inside the range it is given; callers pass counts
// already clipped to their buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "carving/carving.h"
#include "carving/scan_state.h"

namespace carving {

// First match of the type's footer in the `count` bytes from `from`, with the
// type's case rule; nullptr when there is none.
const uint8_t* find_footer(const SearchSpec& spec, const uint8_t* from, uint64_t count);

// First match of marker `index` of the type (markers compare exactly).
const uint8_t* find_marker(const SearchSpec& spec, int index, const uint8_t* from, uint64_t count);

// First exact match of `needle` in the `count` bytes from `from`.
const uint8_t* find_bytes(const void* needle, uint64_t needle_len, const uint8_t* from,
                          uint64_t count);

// Bytes of the buffer from `position` to the buffer's end, where the buffer
// ends `remaining` bytes after `hit`; 0 when `position` is at or past the end.
inline uint64_t bytes_left(const uint8_t* hit, uint64_t remaining, const uint8_t* position) {
  uint64_t used = static_cast<uint64_t>(position - hit);
  return used < remaining ? remaining - used : 0;
}

// True when the extractor's buffer is as much as it will ever get for this
// hit: the scanner's largest window, or a buffer that reaches the input's end.
// Running past such a buffer means the file is not (wholly) there.
inline bool is_last_buffer(const ScanState* state, uint64_t found_offset, uint64_t chunk_offset,
                           uint64_t remaining) {
  if (state->final_window) return true;
  return state->total_size != 0 && found_offset + chunk_offset + remaining >= state->total_size;
}

// The buffer position `offset` bytes after the hit, kept inside the buffer:
// skips past a false hit never point beyond the bytes the extractor was given.
inline const uint8_t* skip_from(const uint8_t* hit, uint64_t remaining, uint64_t offset) {
  return hit + (offset < remaining ? offset : remaining);
}

// Gives a type another extension for the length of a scope (a library found
// by the exe type is reported as dll and the type stays exe afterwards).
class ScopedExtension {
 public:
  ScopedExtension(SearchSpec* spec, const char* extension) : spec_(spec), saved_(spec->extension) {
    spec_->extension = extension;
  }
  ~ScopedExtension() { spec_->extension = saved_; }
  ScopedExtension(const ScopedExtension&) = delete;
  ScopedExtension& operator=(const ScopedExtension&) = delete;

 private:
  SearchSpec* spec_;
  std::string saved_;
};

}  // namespace carving
