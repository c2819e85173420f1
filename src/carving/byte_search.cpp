/*
 * Searches a byte buffer for a pattern that may hold a wildcard byte and may ignore letter case,
 * and tells whether a byte range touches an unreadable range recorded in a ScanState.
 * bm_search_skipn steps over candidate window ends using a skip table built by the caller and
 * compares each candidate with memwildcardcmp. Case-sensitive patterns without a wildcard go to
 * carving::find_bytes instead. bm_search runs the same search from the buffer's first window.
 */
#include <algorithm>
#include <cstring>

#include "carving/extract_support.h"
#include "carving/scan_state.h"

namespace {

bool BytesMatch(uint8_t pattern, uint8_t data, int case_sensitive, uint8_t wildcard) {
  if (pattern == wildcard || pattern == data) return true;
  // The range check and the difference of 32 together pair only an ASCII letter with its other
  // case, for example 0x41 with 0x61.
  if (case_sensitive) return false;
  return pattern >= 0x41 && pattern <= 0x7A && data >= 0x41 && data <= 0x7A &&
         (pattern - data == 32 || data - pattern == 32);
}

// Needles without wildcards compared by the case: footer searches walk whole
// files, and the skip loop costs several times more per byte than a byte
// search and a compare.
bool HoldsWildcard(const uint8_t* needle, uint64_t needle_len, uint8_t wildcard) {
  return std::memchr(needle, wildcard, needle_len) != nullptr;
}

}  // namespace

int memwildcardcmp(const uint8_t* pattern, const uint8_t* data, uint64_t length,
                   int case_sensitive, uint8_t wildcard) {
  for (uint64_t i = 0; i < length; ++i) {
    // The result is the byte difference at the first mismatch, so it is negative when the pattern
    // byte is smaller.
    if (!BytesMatch(pattern[i], data[i], case_sensitive, wildcard))
      return static_cast<int>(pattern[i]) - static_cast<int>(data[i]);
  }
  return 0;
}

const uint8_t* bm_search_skipn(const uint8_t* needle, uint64_t needle_len,
                               const uint8_t* haystack, uint64_t haystack_len,
                               const int32_t* table, int case_sensitive, int /*direction*/,
                               uint64_t start, uint8_t wildcard) {
  if (needle_len == 0) return haystack;
  if (needle_len > haystack_len) return nullptr;
  // i indexes the last byte of the current window, so a needle of length 4 with start 0 first
  // compares haystack[0..3].
  uint64_t i = std::max(start, needle_len - 1);
  if (i >= haystack_len) return nullptr;
  if (case_sensitive && !HoldsWildcard(needle, needle_len, wildcard))
    return carving::find_bytes(needle, needle_len, haystack + (i - (needle_len - 1)),
                               haystack_len - (i - (needle_len - 1)));
  while (i < haystack_len) {
    // The table is looked up by the haystack byte under the window's last position. A positive
    // entry jumps ahead; any other entry means a full comparison followed by a one-byte step.
    int32_t shift = table[haystack[i]];
    if (shift > 0) {
      i += static_cast<uint64_t>(shift);
      continue;
    }
    const uint8_t* window = haystack + i - (needle_len - 1);
    if (memwildcardcmp(needle, window, needle_len, case_sensitive, wildcard) == 0) return window;
    ++i;
  }
  return nullptr;
}

const uint8_t* bm_search(const uint8_t* needle, uint64_t needle_len, const uint8_t* haystack,
                         uint64_t haystack_len, const int32_t* table, int case_sensitive,
                         int direction, uint8_t wildcard) {
  if (needle_len == 0) return haystack;
  return bm_search_skipn(needle, needle_len, haystack, haystack_len, table, case_sensitive,
                         direction, needle_len - 1, wildcard);
}

bool overlaps_unreadable(const ScanState* state, uint64_t offset, uint64_t size) {
  if (size == 0) return false;
  // An end past the 64-bit range is clamped to UINT64_MAX instead of wrapping to a small number.
  uint64_t end = offset + size < offset ? UINT64_MAX : offset + size;
  // First range that ends after `offset`; the ranges are ascending and merged.
  auto it = std::upper_bound(
      state->unreadable.begin(), state->unreadable.end(), offset,
      [](uint64_t value, const std::pair<uint64_t, uint64_t>& range) { return value < range.second; });
  // Ranges are taken as [first, second). With one range (10, 20), offset 15 and size 2 overlap it.
  // Offset 20 finds no range ending after it, so it does not overlap.
  return it != state->unreadable.end() && it->first < end;
}
