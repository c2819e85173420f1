// HTML pages: "<html" or "<!doctype html" (any case) followed by text, up to
// the closing "</html>" and the line end after it.
#include "carving/extract_support.h"
#include "carving/extractors.h"

namespace {

constexpr uint64_t kTextProbe = 16;
constexpr char kDoctype[] = "<!doctype html";
constexpr uint64_t kDoctypeSize = sizeof kDoctype - 1;

bool is_page_text(uint8_t byte) {
  return (byte >= 0x20 && byte <= 0x7E) || byte == 0x09 || byte == 0x0A || byte == 0x0D;
}

// Length of the header at the hit: the type's own ("<html"), or the document
// type that starts most pages written today.
uint64_t header_at_hit(const ScanState& state, const SearchSpec& spec, const uint8_t* hit,
                       uint64_t remaining) {
  const uint64_t own = static_cast<uint64_t>(spec.header_len);
  if (remaining >= own &&
      memwildcardcmp(spec.header.data(), hit, own, spec.case_sensitive, state.wildcard) == 0)
    return own;
  if (remaining >= kDoctypeSize &&
      memwildcardcmp(reinterpret_cast<const uint8_t*>(kDoctype), hit, kDoctypeSize, 0) == 0)
    return kDoctypeSize;
  return own;
}

}  // namespace

const uint8_t* extract_htm(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  const bool last_buffer = carving::is_last_buffer(state, found_offset, chunk_offset, remaining);
  const uint64_t header_len = header_at_hit(*state, *spec, found_at, remaining);
  if (remaining < header_len + kTextProbe) return last_buffer ? found_at + remaining : nullptr;
  for (uint64_t i = 0; i < kTextProbe; ++i)
    if (!is_page_text(found_at[header_len + i])) return found_at + header_len + kTextProbe;
  uint64_t window = remaining - header_len;
  if (window > spec->max_len) window = spec->max_len;
  const uint8_t* end = carving::find_footer(*spec, found_at + header_len, window);
  if (end == nullptr) return nullptr;
  uint64_t size = static_cast<uint64_t>(end - found_at) + static_cast<uint64_t>(spec->footer_len);
  // The line end after "</html>" (CR LF, LF or CR) ends the file; where the
  // buffer stops before it could be told, a larger window can.
  if (size < remaining && found_at[size] == '\r') {
    ++size;
    if (size == remaining && !last_buffer) return nullptr;
    if (size < remaining && found_at[size] == '\n') ++size;
  } else if (size < remaining && found_at[size] == '\n') {
    ++size;
  } else if (size == remaining && !last_buffer) {
    return nullptr;
  }
  write_to_disk(state, spec, size, found_at, found_offset + chunk_offset);
  return found_at + size;
}
