// HTML pages: "<html" (any case) followed by text, up to the closing
// "</html>".
#include "carving/extract_support.h"
#include "carving/extractors.h"

namespace {

constexpr uint64_t kTextProbe = 16;

bool is_page_text(uint8_t byte) {
  return (byte >= 0x20 && byte <= 0x7E) || byte == 0x09 || byte == 0x0A;
}

}  // namespace

const uint8_t* extract_htm(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  const uint64_t header_len = static_cast<uint64_t>(spec->header_len);
  if (remaining < header_len + kTextProbe)
    return carving::is_last_buffer(state, found_offset, chunk_offset, remaining)
               ? found_at + remaining
               : nullptr;
  for (uint64_t i = 0; i < kTextProbe; ++i)
    if (!is_page_text(found_at[header_len + i])) return found_at + header_len + kTextProbe;
  uint64_t window = remaining - header_len;
  if (window > spec->max_len) window = spec->max_len;
  const uint8_t* end = carving::find_footer(*spec, found_at + header_len, window);
  if (end == nullptr) return nullptr;
  uint64_t size = static_cast<uint64_t>(end - found_at) + static_cast<uint64_t>(spec->footer_len);
  write_to_disk(state, spec, size, found_at, found_offset + chunk_offset);
  return found_at + size;
}
