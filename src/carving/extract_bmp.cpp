// Windows bitmaps: the file header carries the file's size; the info header
// is checked for sane dimensions before that size is trusted.
#include "carving/extract_common.h"
#include "carving/extractors.h"

namespace {

constexpr uint64_t kMinBuffer = 100;
constexpr int32_t kMinFileSize = 101;
constexpr uint32_t kMaxInfoHeader = 1000;
constexpr int32_t kMaxHeight = 2000;
constexpr uint32_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit width and height

struct Dimensions {
  int32_t width = 0;
  int32_t height = 0;
};

Dimensions ReadDimensions(const carving::ByteSpan& bmp, uint32_t info_size) {
  Dimensions d;
  if (info_size == kCoreHeaderSize) {
    uint16_t w = 0, h = 0;
    bmp.Le16(18, &w);
    bmp.Le16(20, &h);
    d.width = w;
    d.height = h;
  } else {
    uint32_t w = 0, h = 0;
    bmp.Le32(18, &w);
    bmp.Le32(22, &h);
    d.width = static_cast<int32_t>(w);
    d.height = static_cast<int32_t>(h);
  }
  return d;
}

}  // namespace

const uint8_t* extract_bmp(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  // Too little to judge: a window that reaches further may hold the file.
  if (remaining < kMinBuffer) return nullptr;
  carving::ByteSpan bmp(found_at, remaining);
  const uint8_t* skip = found_at + spec->header_len;

  uint32_t size_field = 0, info_size = 0;
  bmp.Le32(2, &size_field);
  bmp.Le32(14, &info_size);
  int32_t size = static_cast<int32_t>(size_field);
  if (size < kMinFileSize || static_cast<uint64_t>(size) > spec->max_len) return skip;
  if (info_size < 1 || info_size > kMaxInfoHeader) return skip;
  Dimensions d = ReadDimensions(bmp, info_size);
  if (d.height < 1 || d.height > kMaxHeight || d.width < 1) return skip;
  if (static_cast<uint64_t>(size) > remaining) return nullptr;
  // The header's size cannot be checked against the pixels; another picture
  // starting inside them shows this bitmap was overwritten.
  uint64_t hit_offset = found_offset + chunk_offset;
  if (carving::FirstPictureStart(state, found_at, hit_offset, 2, static_cast<uint64_t>(size)) <
      static_cast<uint64_t>(size))
    return skip;

  carving::NoteDimensions(spec, d.width, d.height);
  carving::ReportFromHit(state, spec, static_cast<uint64_t>(size), found_at, found_offset,
                         chunk_offset);
  return found_at + size;
}
