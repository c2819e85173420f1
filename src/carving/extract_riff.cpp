// RIFF files: AVI video and WAVE audio. The RIFF chunk size after the tag
// gives the whole file's length.
#include <cstring>

#include "carving/bytes.h"
#include "carving/extract_support.h"
#include "carving/extractors.h"

namespace {

constexpr uint64_t kTagAndSize = 8;

// "avi", "wav", or nullptr when the form is neither.
const char* riff_kind(const carving::ByteSpan& riff) {
  if (riff.Equals(8, "AVI", 3)) return riff.Equals(12, "LIST", 4) ? "avi" : nullptr;
  if (riff.Equals(8, "WAVE", 4)) return "wav";
  return nullptr;
}

// Offset in the file of the first block after its first that starts another
// RIFF file, 0 when there is none. A file that holds another one's start at
// a block was overwritten there after it was deleted: its size field covers
// bytes that are no longer its own.
uint64_t later_file_inside(const carving::ByteSpan& riff, uint64_t size, uint64_t block,
                           uint64_t input_offset) {
  for (uint64_t at = block - input_offset % block; at + 16 <= size; at += block) {
    if (riff.Equals(at, "RIFF", 4) &&
        riff_kind(carving::ByteSpan(riff.data() + at, size - at)) != nullptr)
      return at;
  }
  return 0;
}

}  // namespace

const uint8_t* extract_riff(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                            uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset,
                            const char* keep) {
  const bool last_buffer = carving::is_last_buffer(state, found_offset, chunk_offset, remaining);
  carving::ByteSpan riff(found_at, remaining);
  const uint8_t* past_header = carving::skip_from(found_at, remaining, spec->header_len);
  if (!riff.Has(0, 16)) return last_buffer ? past_header : nullptr;
  const char* kind = riff_kind(riff);
  if (kind == nullptr) return past_header;
  uint32_t chunk_size = 0;
  riff.Le32(4, &chunk_size);
  if (chunk_size == 0 || chunk_size > spec->max_len) return past_header;
  uint64_t size = uint64_t{chunk_size} + kTagAndSize;
  // A file that runs past the buffer gets a larger window rather than being
  // skipped or cut.
  if (size > remaining) return last_buffer ? past_header : nullptr;
  uint64_t later = later_file_inside(riff, size, static_cast<uint64_t>(state->block),
                                     found_offset + chunk_offset);
  if (later != 0) return found_at + later;
  spec->extension = kind;
  if (std::strcmp(keep, "all") == 0 || std::strstr(kind, keep) != nullptr)
    write_to_disk(state, spec, size, found_at, found_offset + chunk_offset);
  return found_at + size;
}
