// PNG: eight signature bytes, then chunks (length, type, data, CRC) up to the
// IEND chunk, whose end is the file's end. A picture whose IHDR chunk is
// intact (its CRC matches) is taken at any size the type's window holds;
// without that proof only pictures of at most 3000 pixels a side, ending
// within the window of the older rule, are.
#include <zlib.h>

#include <algorithm>

#include "carving/extract_common.h"
#include "carving/extractors.h"

namespace {

constexpr uint64_t kMinBuffer = 100;
constexpr int32_t kMaxDimension = 3000;
constexpr uint64_t kChunkOverhead = 12;  // length, type and CRC
constexpr uint64_t kIhdrType = 12;       // "IHDR", then 13 data bytes and the CRC
constexpr uint64_t kIhdrCrc = 29;
// The bytes a picture without an intact IHDR chunk may span from its
// signature: the older rule's window, 1 MiB or a chunk.
constexpr uint64_t kUncheckedMaxLen = 1048576;

bool IsPrintable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

bool IhdrIntact(const carving::ByteSpan& png) {
  uint32_t stored = 0;
  if (!png.Equals(kIhdrType, "IHDR", 4) || !png.Be32(kIhdrCrc, &stored)) return false;
  return static_cast<uint32_t>(
             crc32(0L, png.data() + kIhdrType, static_cast<uInt>(kIhdrCrc - kIhdrType))) == stored;
}

}  // namespace

const uint8_t* extract_png(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  if (remaining < kMinBuffer) return nullptr;
  const bool intact = IhdrIntact(carving::ByteSpan(found_at, remaining));
  // Without an intact IHDR chunk the older window is as far as the walk
  // goes: a picture running past it is no file.
  const uint64_t unchecked_window =
      std::max(kUncheckedMaxLen, static_cast<uint64_t>(state->chunk) * kMiB);
  const bool capped = !intact && remaining > unchecked_window;
  if (capped) remaining = unchecked_window;
  const uint8_t* past_buffer = capped ? found_at + 8 : nullptr;
  carving::ByteSpan png(found_at, remaining);

  uint32_t width_field = 0, height_field = 0;
  png.Be32(16, &width_field);
  png.Be32(20, &height_field);
  int32_t width = static_cast<int32_t>(width_field);
  int32_t height = static_cast<int32_t>(height_field);
  const int32_t max_dimension = intact ? INT32_MAX : kMaxDimension;
  if (width < 1 || width > max_dimension || height < 1 || height > max_dimension)
    return found_at + 8;
  carving::NoteDimensions(spec, width, height);

  uint64_t chunk = 8;
  for (;;) {
    uint32_t length_field = 0;
    if (!png.Be32(chunk, &length_field)) return past_buffer;
    int32_t length = static_cast<int32_t>(length_field);
    if (length <= 0) return found_at + chunk;
    // A chunk that runs past the buffer may end inside a larger window.
    if (static_cast<uint64_t>(length) > remaining - chunk) return past_buffer;
    uint64_t next = chunk + static_cast<uint64_t>(length) + kChunkOverhead;
    // The next chunk's length and type must be in the buffer to judge it.
    if (!png.Has(next, 8)) return past_buffer;
    if (!IsPrintable(found_at[next + 4])) return found_at + chunk;
    if (png.Equals(next + 4, "IEND", 4)) {
      uint32_t iend_length = 0;
      png.Be32(next, &iend_length);
      uint64_t size = next + kChunkOverhead + iend_length;
      if (size > remaining) return past_buffer;
      carving::ReportFromHit(state, spec, size, found_at, found_offset, chunk_offset);
      return found_at + size;
    }
    chunk = next;
  }
}
