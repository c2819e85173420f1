// GIF: the file ends where its block structure ends (the trailer 3B after the
// last image or extension block). Image and extension data contain the bytes
// 00 3B by chance, so the first such pair is not the end.
#include "carving/extract_common.h"
#include "carving/extractors.h"

namespace {

constexpr uint64_t kVersionOffset = 4;
constexpr uint64_t kScreenDescriptorEnd = 13;  // header (6) + screen descriptor (7)
constexpr uint64_t kImageDescriptorSize = 10;  // 2C, position, size, flags
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kMaxLzwCodeSize = 12;

uint64_t ColorTableSize(uint8_t flags) {
  return (flags & 0x80) ? 3ull << ((flags & 7) + 1) : 0;
}

enum class Walk { kEnd, kBroken, kPastLimit };

// Walks the blocks from `pos`; on kEnd, *end is the offset just past the
// trailer. `limit` is the first offset the walk may not read.
class GifWalker {
 public:
  GifWalker(const uint8_t* gif, uint64_t limit) : gif_(gif), limit_(limit) {}

  Walk Run(uint64_t pos, uint64_t* end) {
    for (;;) {
      if (pos >= limit_) return Walk::kPastLimit;
      uint8_t introducer = gif_[pos];
      if (introducer == kTrailer) {
        *end = pos + 1;
        return Walk::kEnd;
      }
      Walk step;
      if (introducer == kExtension)
        step = SkipExtension(&pos);
      else if (introducer == kImage)
        step = SkipImage(&pos);
      else
        return Walk::kBroken;
      if (step != Walk::kEnd) return step;
    }
  }

 private:
  Walk SkipExtension(uint64_t* pos) {
    *pos += 2;  // introducer and label
    return SkipSubBlocks(pos);
  }

  Walk SkipImage(uint64_t* pos) {
    if (*pos + kImageDescriptorSize + 1 > limit_) return Walk::kPastLimit;
    uint8_t flags = gif_[*pos + 9];
    *pos += kImageDescriptorSize + ColorTableSize(flags);
    if (*pos >= limit_) return Walk::kPastLimit;
    uint8_t code_size = gif_[*pos];
    if (code_size == 0 || code_size > kMaxLzwCodeSize) return Walk::kBroken;
    *pos += 1;
    return SkipSubBlocks(pos);
  }

  Walk SkipSubBlocks(uint64_t* pos) {
    for (;;) {
      if (*pos >= limit_) return Walk::kPastLimit;
      uint8_t length = gif_[*pos];
      *pos += 1 + length;
      if (length == 0) return Walk::kEnd;
    }
  }

  const uint8_t* gif_;
  uint64_t limit_;
};

}  // namespace

const uint8_t* extract_gif(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  carving::ByteSpan gif(found_at, remaining);
  if (remaining < kVersionOffset + 2) return nullptr;
  if (!gif.Equals(kVersionOffset, "9a", 2) && !gif.Equals(kVersionOffset, "7a", 2))
    return found_at + kVersionOffset;
  if (remaining < kScreenDescriptorEnd) return nullptr;
  uint16_t width = 0, height = 0;
  gif.Le16(6, &width);
  gif.Le16(8, &height);
  carving::NoteDimensions(spec, width, height);

  // The trailer must lie within max_len bytes after the six-byte header.
  uint64_t size_limit = 6 + spec->max_len;
  bool buffer_limited = remaining < size_limit;
  uint64_t limit = buffer_limited ? remaining : size_limit;
  uint64_t pos = kScreenDescriptorEnd + ColorTableSize(found_at[10]);
  uint64_t end = 0;
  switch (GifWalker(found_at, limit).Run(pos, &end)) {
    case Walk::kEnd:
      carving::ReportFromHit(state, spec, end, found_at, found_offset, chunk_offset);
      return found_at + end;
    case Walk::kBroken:
      return found_at + spec->header_len;
    case Walk::kPastLimit:
      return buffer_limited ? nullptr : found_at + spec->header_len;
  }
  return nullptr;
}
