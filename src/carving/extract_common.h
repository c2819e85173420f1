// Small helpers the extractors share.
#pragma once

#include <cstdio>
#include <cstring>

#include "carving/bytes.h"
#include "carving/scan_state.h"

namespace carving {

// Reports the file that starts at the hit and is `size` bytes long.
inline int ReportFromHit(ScanState* state, SearchSpec* spec, uint64_t size,
                         const uint8_t* found_at, uint64_t found_offset, uint64_t chunk_offset) {
  return write_to_disk(state, spec, size, found_at, found_offset + chunk_offset);
}

// Appends " (W x H)" to the type's scratch comment.
inline void NoteDimensions(SearchSpec* spec, long long width, long long height) {
  char note[64];
  std::snprintf(note, sizeof note, " (%lld x %lld)", width, height);
  if (spec->comment.size() + sizeof note < 1024) spec->comment += note;
}

// "BM", zero reserved words and one of the info-header sizes writers use.
inline bool LooksLikeBitmapHeader(const uint8_t* p) {
  if (p[0] != 'B' || p[1] != 'M' || p[6] || p[7] || p[8] || p[9]) return false;
  uint32_t info = htoi(p + 14, 1);
  return info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 ||
         info == 124;
}

// Offset from H of the first block start in [from, to) where a JPEG, PNG, GIF
// or BMP file begins, or `to` when there is none. A picture's data holds such a
// signature at a block start only by a chance of about 2^-32 per block, so
// one there means the picture's tail was overwritten by another file.
// `hit_offset` is H's input offset; [from, to) must lie in H's buffer.
inline uint64_t FirstPictureStart(const ScanState* state, const uint8_t* found_at,
                                  uint64_t hit_offset, uint64_t from, uint64_t to) {
  uint64_t block = static_cast<uint64_t>(state->block);
  if (block == 0) return to;
  uint64_t first = (hit_offset + from + block - 1) / block * block - hit_offset;
  for (uint64_t at = first; at < to; at += block) {
    const uint8_t* p = found_at + at;
    uint64_t left = to - at;
    if (left >= 4 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && (p[3] == 0xE0 || p[3] == 0xE1))
      return at;
    if (left >= 8 && std::memcmp(p, "\x89PNG\r\n\x1A\n", 8) == 0) return at;
    if (left >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0))
      return at;
    if (left >= 18 && LooksLikeBitmapHeader(p)) return at;
  }
  return to;
}

}  // namespace carving
