// Small helpers the extractors share.
#pragma once

#include <cstdio>

#include "carving/bytes.h"
#include "carving/scan_state.h"

namespace carving {

// Reports the file that starts at the hit and is `size` bytes long.
inline int ReportFromHit(ScanState* state, SearchSpec* spec, uint64_t size,
                         const uint8_t* found_at, uint64_t found_offset, uint64_t chunk_offset) {
  return write_to_disk(state, spec, size, found_at, found_offset + chunk_offset);
}

// Appends " (W x H)" to the spec's scratch comment.
inline void NoteDimensions(SearchSpec* spec, long long width, long long height) {
  char note[64];
  std::snprintf(note, sizeof note, " (%lld x %lld)", width, height);
  if (spec->comment.size() + sizeof note < 1024) spec->comment += note;
}

}  // namespace carving
