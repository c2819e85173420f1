#include "carving/extract_support.h"

#include <cstring>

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

namespace {

// The needle byte searched for first: one other than 00 and FF where there is
// one, since those two fill most of the space between files.
uint64_t AnchorIndex(const uint8_t* needle, uint64_t needle_len) {
  for (uint64_t k = 0; k < needle_len; ++k)
    if (needle[k] != 0x00 && needle[k] != 0xFF) return k;
  return 0;
}

}  // namespace

const uint8_t* find_bytes(const void* needle, uint64_t needle_len, const uint8_t* from,
                          uint64_t count) {
  const uint8_t* pattern = static_cast<const uint8_t*>(needle);
  if (needle_len == 0) return from;
  if (needle_len > count) return nullptr;
  const uint64_t anchor = AnchorIndex(pattern, needle_len);
  // In compressed data the anchor byte turns up every few hundred bytes; a
  // second byte compared in place spares most of those a call to memcmp.
  const uint64_t second = anchor == needle_len - 1 ? 0 : needle_len - 1;
  const uint8_t* const last = from + (count - needle_len);
  for (const uint8_t* at = from; at <= last;) {
    const void* found =
        std::memchr(at + anchor, pattern[anchor], static_cast<size_t>(last - at) + 1);
    if (found == nullptr) return nullptr;
    at = static_cast<const uint8_t*>(found) - anchor;
    if (at[second] == pattern[second] && std::memcmp(at, pattern, needle_len) == 0) return at;
    ++at;
  }
  return nullptr;
}

}  // namespace carving
