// JPEG: the header segments are walked by their lengths up to the start of
// the entropy-coded data; the file ends at the end-of-image marker FF D9 that
// follows as a marker (not inside a later segment). A multi-picture file
// (an APP2 "MPF" index, as cameras write for their previews) goes on after
// that marker with the pictures the index lists; they belong to the file.
#include <cstring>

#include "carving/extract_common.h"
#include "carving/extractors.h"
#include "carving/jpeg_end.h"

namespace {

constexpr uint64_t kMinBuffer = 128;
constexpr uint8_t kDqt = 0xDB;
constexpr uint8_t kDht = 0xC4;
constexpr uint8_t kApp2 = 0xE2;

struct HeaderWalk {
  uint64_t data_start = 0;  // N: entropy-coded data begins at N + 2
  bool dqt_seen = false;
  bool dht_seen = false;
  uint64_t mpf_tiff = 0;    // offset of the MPF index's TIFF header, 0 when none
  bool past_buffer = false;
};

// Walks the segments from the start of the file. P addresses the two bytes
// before a segment marker, so the marker is at P+2 and its length at P+4.
HeaderWalk WalkHeaderSegments(const carving::ByteSpan& jpeg) {
  HeaderWalk walk;
  uint64_t p = 0;
  for (;;) {
    uint16_t length = 0;
    uint8_t after = 0, after2 = 0;
    if (!jpeg.Be16(p + 4, &length)) return walk.past_buffer = true, walk;
    if (jpeg.data()[p + 3] == kApp2 && jpeg.Equals(p + 6, "MPF\0", 4)) walk.mpf_tiff = p + 10;
    uint64_t n = p + length + 2;
    if (n > jpeg.size() || !jpeg.U8(n + 2, &after)) return walk.past_buffer = true, walk;
    if (after != 0xFF) {
      walk.data_start = n;
      return walk;
    }
    if (!jpeg.U8(n + 3, &after2)) return walk.past_buffer = true, walk;
    p = after2 == 0xFF ? n + 1 : n;  // one fill byte before the marker
    uint8_t marker = 0, next = 0;
    if (!jpeg.U8(p + 3, &marker) || !jpeg.U8(p + 4, &next)) return walk.past_buffer = true, walk;
    if (marker == kDqt || next == kDqt)
      walk.dqt_seen = true;
    else if (marker == kDht)
      walk.dht_seen = true;
  }
}

// End of the last picture an MPF index lists, 0 when the index is not
// usable. *past_buffer is set when a listed picture lies beyond the buffer.
uint64_t MultiPictureEnd(const carving::ByteSpan& jpeg, uint64_t tiff, bool* past_buffer) {
  bool little = jpeg.Equals(tiff, "II*\0", 4);
  if (!little && !jpeg.Equals(tiff, "MM\0*", 4)) return 0;
  carving::ByteSpan index(jpeg.data() + tiff, jpeg.size() - tiff);
  auto u16 = [&](uint64_t at, uint16_t* v) { return little ? index.Le16(at, v) : index.Be16(at, v); };
  auto u32 = [&](uint64_t at, uint32_t* v) { return little ? index.Le32(at, v) : index.Be32(at, v); };
  uint32_t ifd = 0;
  uint16_t entries = 0;
  if (!u32(4, &ifd) || !u16(ifd, &entries)) return 0;
  uint32_t table = 0, table_size = 0;
  for (uint16_t i = 0; i < entries; ++i) {
    uint64_t entry = ifd + 2 + 12ull * i;
    uint16_t tag = 0;
    if (!u16(entry, &tag)) return 0;
    if (tag == 0xB002) {  // MP entry list: 16 bytes per picture
      if (!u32(entry + 4, &table_size) || !u32(entry + 8, &table)) return 0;
      break;
    }
  }
  uint64_t end = 0;
  for (uint64_t at = table; table_size >= 16 && at + 16 <= table + uint64_t{table_size}; at += 16) {
    uint32_t size = 0, offset = 0;
    if (!u32(at + 4, &size) || !u32(at + 8, &offset)) return 0;
    if (offset == 0) continue;  // the first picture: the one just walked
    uint64_t start = tiff + offset;
    uint64_t picture_end = start + size;
    if (picture_end > jpeg.size()) {
      *past_buffer = true;
      continue;
    }
    if (!jpeg.Equals(start, "\xFF\xD8\xFF", 3)) return 0;
    if (picture_end > end) end = picture_end;
  }
  return end;
}

}  // namespace

const uint8_t* extract_jpeg(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                            uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  if (remaining < kMinBuffer) return nullptr;
  const uint8_t* skip = found_at + spec->header_len;
  // The first segment must be an application segment (JFIF or Exif).
  if (found_at[3] != 0xE0 && found_at[3] != 0xE1) return skip;

  carving::ByteSpan jpeg(found_at, remaining);
  HeaderWalk walk = WalkHeaderSegments(jpeg);
  if (walk.past_buffer) return nullptr;
  if (!walk.dqt_seen || !walk.dht_seen) return skip;

  uint64_t n = walk.data_start;
  uint64_t window = remaining - n;
  if (window > spec->max_len) window = spec->max_len;
  const uint64_t hit_offset = found_offset + chunk_offset;
  // A camera picture often runs past the chunk: the bytes searched before
  // the window grew are not searched again.
  ScanState::SearchedTo& searched = state->searched;
  uint64_t from = n;
  if (searched.spec == spec && searched.hit == hit_offset && searched.end > from)
    from = searched.end;
  uint64_t eoi = 0;
  if (!carving::find_jpeg_end(found_at, from, n + window, &eoi)) {
    // An end marker may start at the last byte searched.
    searched = {spec, hit_offset, n + window > 0 ? n + window - 1 : 0};
    return nullptr;
  }
  uint64_t size = eoi + 2;
  // Another picture starting at a block inside the data: this file was cut
  // short by what overwrote its tail, and the end marker found is not its own.
  if (carving::FirstPictureStart(state, found_at, hit_offset, n, eoi) < eoi) return skip;

  if (walk.mpf_tiff && walk.mpf_tiff < eoi) {
    bool past_buffer = false;
    uint64_t end = MultiPictureEnd(jpeg, walk.mpf_tiff, &past_buffer);
    if (past_buffer && !state->final_window) return nullptr;
    if (end > size && end <= spec->max_len) size = end;
  }
  carving::ReportFromHit(state, spec, size, found_at, found_offset, chunk_offset);
  return found_at + size;
}
