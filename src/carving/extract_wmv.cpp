// Windows Media files (ASF). The header object comes first; the file
// properties object inside it holds the whole file's size.
#include <cinttypes>
#include <cstdio>

#include "carving/bytes.h"
#include "carving/extract_support.h"
#include "carving/extractors.h"

namespace {

// When fewer bytes than this follow the hit, nullptr is returned before any header field is read.
constexpr uint64_t kMinBuffer = 70;
// After a bad header the scan resumes this far past the hit, and the search for the file
// properties object starts here too.
constexpr uint64_t kHeaderFieldsEnd = 30;
constexpr uint64_t kFileSizeField = 40;  // in the file properties object

}  // namespace

const uint8_t* extract_wmv(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  if (remaining < kMinBuffer) return nullptr;
  carving::ByteSpan asf(found_at, remaining);
  uint64_t header_size = 0;
  uint32_t object_count = 0;
  uint8_t reserved = 0;
  asf.Le64(16, &header_size);
  asf.Le32(24, &object_count);
  asf.U8(28, &reserved);
  // The count is tested as signed, so a count with its top bit set is refused like zero; the byte
  // at offset 28 must be exactly 1.
  if (static_cast<int32_t>(object_count) <= 0 || header_size == 0 || reserved != 1) {
    std::printf("WMV err num_header_objs=%d headerSize=%" PRIu64 "\n",
                static_cast<int32_t>(object_count), header_size);
    return found_at + kHeaderFieldsEnd;
  }
  // The search window is the bytes after the header fields, capped at spec->max_len; e.g.
  // remaining 5000 and max_len 1000 give a 1000-byte window.
  uint64_t window = remaining - kHeaderFieldsEnd;
  if (window > spec->max_len) window = spec->max_len;
  const uint8_t* properties = carving::find_footer(*spec, found_at + kHeaderFieldsEnd, window);
  if (properties == nullptr) return nullptr;
  uint32_t file_size = 0;
  // The size is read relative to the hit; only its low 32 bits are taken, and a read past the
  // buffer gives nullptr.
  if (!asf.Le32(static_cast<uint64_t>(properties - found_at) + kFileSizeField, &file_size))
    return nullptr;
  if (file_size == 0 || file_size > spec->max_len || file_size > remaining) return nullptr;
  write_to_disk(state, spec, file_size, found_at, found_offset + chunk_offset);
  // The scan resumes right after the carved file.
  return found_at + file_size;
}
