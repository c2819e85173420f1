// PNG: eight signature bytes, then chunks (length, type, data, CRC) up to the
// IEND chunk, whose end is the file's end.
#include "carving/extract_common.h"
#include "carving/extractors.h"

namespace {

constexpr uint64_t kMinBuffer = 100;
constexpr int32_t kMaxDimension = 3000;
constexpr uint64_t kChunkOverhead = 12;  // length, type and CRC

bool IsPrintable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

}  // namespace

const uint8_t* extract_png(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  if (remaining < kMinBuffer) return nullptr;
  carving::ByteSpan png(found_at, remaining);

  uint32_t width_field = 0, height_field = 0;
  png.Be32(16, &width_field);
  png.Be32(20, &height_field);
  int32_t width = static_cast<int32_t>(width_field);
  int32_t height = static_cast<int32_t>(height_field);
  if (width < 1 || width > kMaxDimension || height < 1 || height > kMaxDimension)
    return found_at + 8;
  carving::NoteDimensions(spec, width, height);

  uint64_t chunk = 8;
  for (;;) {
    uint32_t length_field = 0;
    if (!png.Be32(chunk, &length_field)) return nullptr;
    int32_t length = static_cast<int32_t>(length_field);
    if (length <= 0) return found_at + chunk;
    // A chunk that runs past the buffer may end inside a larger window.
    if (static_cast<uint64_t>(length) > remaining - chunk) return nullptr;
    uint64_t next = chunk + static_cast<uint64_t>(length) + kChunkOverhead;
    // The next chunk's length and type must be in the buffer to judge it.
    if (!png.Has(next, 8)) return nullptr;
    if (!IsPrintable(found_at[next + 4])) return found_at + chunk;
    if (png.Equals(next + 4, "IEND", 4)) {
      uint32_t iend_length = 0;
      png.Be32(next, &iend_length);
      uint64_t size = next + kChunkOverhead + iend_length;
      if (size > remaining) return nullptr;
      carving::ReportFromHit(state, spec, size, found_at, found_offset, chunk_offset);
      return found_at + size;
    }
    chunk = next;
  }
}
