#include "carving/extract_support.h"

#include "carving/scan_state.h"

namespace carving {

const uint8_t* find_footer(const SearchSpec& spec, const uint8_t* from, uint64_t count) {
  if (spec.footer_len <= 0) return nullptr;
  return bm_search(spec.footer.data(), static_cast<uint64_t>(spec.footer_len), from, count,
                   spec.footer_table, spec.case_sensitive, 1);
}

const uint8_t* find_marker(const SearchSpec& spec, int index, const uint8_t* from, uint64_t count) {
  if (index < 0 || index >= spec.marker_count) return nullptr;
  const Marker& marker = spec.markers[index];
  return bm_search(marker.value.data(), static_cast<uint64_t>(marker.len), from, count,
                   marker.table, 1, 1);
}

const uint8_t* find_bytes(const void* needle, uint64_t needle_len, const uint8_t* from,
                          uint64_t count) {
  const uint8_t* pattern = static_cast<const uint8_t*>(needle);
  if (needle_len == 0) return from;
  if (needle_len > count) return nullptr;
  const uint8_t* last = from + (count - needle_len);
  for (const uint8_t* at = from; at <= last;) {
    const void* first = std::memchr(at, pattern[0], static_cast<size_t>(last - at) + 1);
    if (first == nullptr) return nullptr;
    at = static_cast<const uint8_t*>(first);
    if (std::memcmp(at, pattern, needle_len) == 0) return at;
    ++at;
  }
  return nullptr;
}

}  // namespace carving
