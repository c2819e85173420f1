// Windows bitmaps: the file header carries the file's size. A bitmap whose
// headers agree with each other and with that size (one plane, a bit depth
// bitmaps have, the pixels inside the file and room for all their rows) is
// taken at any height, up to the type's largest size; any other one only
// with at most 2000 rows and 2 MiB.
#include <algorithm>
#include <cstdlib>

#include "carving/extract_common.h"
#include "carving/extractors.h"

namespace {

constexpr uint64_t kMinBuffer = 100;
constexpr int32_t kMinFileSize = 101;
constexpr uint32_t kMaxInfoHeader = 1000;
constexpr int32_t kMaxHeight = 2000;
constexpr uint64_t kUncheckedMaxSize = 2 * 1048576;
constexpr uint32_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit width and height
constexpr uint64_t kFileHeaderSize = 14;

struct Dimensions {
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top down
  uint16_t planes = 0;
  uint16_t bits = 0;
};

Dimensions ReadDimensions(const carving::ByteSpan& bmp, uint32_t info_size) {
  Dimensions d;
  if (info_size == kCoreHeaderSize) {
    uint16_t w = 0, h = 0;
    bmp.Le16(18, &w);
    bmp.Le16(20, &h);
    bmp.Le16(22, &d.planes);
    bmp.Le16(24, &d.bits);
    d.width = w;
    d.height = h;
  } else {
    uint32_t w = 0, h = 0;
    bmp.Le32(18, &w);
    bmp.Le32(22, &h);
    bmp.Le16(26, &d.planes);
    bmp.Le16(28, &d.bits);
    d.width = static_cast<int32_t>(w);
    d.height = static_cast<int32_t>(h);
  }
  return d;
}

bool IsBitDepth(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// True when the headers describe a bitmap of `size` bytes: one plane, a
// known bit depth, the pixel data starting after the headers and inside the
// file, and room in the file for every row.
bool IsConsistent(const carving::ByteSpan& bmp, uint32_t info_size, const Dimensions& d,
                  uint64_t size) {
  uint32_t pixels = 0;
  if (!bmp.Le32(10, &pixels)) return false;
  if (d.planes != 1 || !IsBitDepth(d.bits) || d.width < 1 || d.height == 0) return false;
  if (pixels < kFileHeaderSize + info_size || pixels >= size) return false;
  const uint64_t stride = (static_cast<uint64_t>(d.width) * d.bits + 31) / 32 * 4;
  const uint64_t rows = static_cast<uint64_t>(std::llabs(static_cast<long long>(d.height)));
  if (stride > size || rows > size) return false;
  return size >= pixels + stride * rows;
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
  if (size < kMinFileSize) return skip;
  if (info_size < 1 || info_size > kMaxInfoHeader) return skip;
  Dimensions d = ReadDimensions(bmp, info_size);
  const uint64_t file_size = static_cast<uint64_t>(size);
  if (IsConsistent(bmp, info_size, d, file_size)) {
    if (file_size > spec->max_len) return skip;
  } else {
    if (file_size > std::min(kUncheckedMaxSize, spec->max_len)) return skip;
    if (d.height < 1 || d.height > kMaxHeight || d.width < 1) return skip;
  }
  if (file_size > remaining) return nullptr;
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
