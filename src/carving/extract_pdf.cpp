// PDF documents. A linearized file states its own length in its first
// object ("/L "), and its last "%%EOF" sits just before that length; any
// other file is cut after its first "%%EOF" and the byte after it.
#include <cstdlib>

#include "carving/extract_support.h"
#include "carving/extractors.h"

namespace {

// Markers of the pdf type, in registration order.
constexpr int kLengthMarker = 0;      // "/L "
constexpr int kObjMarker = 1;         // "obj"
constexpr int kLinearizedMarker = 2;  // "/Linearized"

constexpr uint64_t kMinRest = 512;
constexpr uint64_t kObjWindow = 100;
constexpr uint64_t kLinearizedWindow = 512;
constexpr uint64_t kLengthDigits = 8;
// Bytes the fixed-size probes may look at: the first object, the
// linearization dictionary and the length after it. A hit closer than this to
// the end of a buffer that is not the last one waits for a larger window.
constexpr uint64_t kProbeSpan = 2048;

uint64_t clip(uint64_t wanted, uint64_t available) {
  return wanted < available ? wanted : available;
}

// The decimal number in the at most 8 bytes at `text` (as atoi reads it).
int64_t read_length(const uint8_t* text, uint64_t available) {
  char digits[kLengthDigits + 1] = {};
  uint64_t count = clip(kLengthDigits, available);
  for (uint64_t i = 0; i < count; ++i) digits[i] = static_cast<char>(text[i]);
  return std::atoll(digits);
}

}  // namespace

const uint8_t* extract_pdf(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  const bool last_buffer = carving::is_last_buffer(state, found_offset, chunk_offset, remaining);
  const uint64_t header_len = static_cast<uint64_t>(spec->header_len);
  if (remaining < header_len) return nullptr;
  const uint64_t rest = remaining - header_len;
  if (rest < kMinRest) return nullptr;
  if (remaining < kProbeSpan && !last_buffer) return nullptr;
  const uint64_t footer_len = static_cast<uint64_t>(spec->footer_len);
  const uint8_t* body = found_at + header_len;

  if (carving::find_marker(*spec, kObjMarker, body, kObjWindow) == nullptr)
    return found_at + header_len + kObjWindow;

  const uint8_t* linearized =
      carving::find_marker(*spec, kLinearizedMarker, body, kLinearizedWindow);
  const uint8_t* length_key =
      linearized == nullptr
          ? nullptr
          : carving::find_marker(
                *spec, kLengthMarker, linearized,
                clip(kLinearizedWindow, carving::bytes_left(found_at, remaining, linearized)));
  if (length_key != nullptr) {
    const uint8_t* digits = length_key + 3;
    int64_t length = read_length(digits, carving::bytes_left(found_at, remaining, digits));
    if (length <= 0) return digits;
    uint64_t file_length = static_cast<uint64_t>(length);
    if (file_length > rest) return file_length > spec->max_len ? digits : nullptr;
    // The last "%%EOF" lies wholly within the 14 bytes before the length's
    // last byte.
    if (file_length < 10 + footer_len) return digits;
    const uint8_t* window = found_at + file_length - 10 - footer_len;
    const uint8_t* eof = carving::find_footer(*spec, window, footer_len + 9);
    if (eof == nullptr) return nullptr;
    uint64_t size = static_cast<uint64_t>(eof - found_at) + footer_len + 1;
    write_to_disk(state, spec, size, found_at, found_offset + chunk_offset);
    return found_at + size;
  }

  const uint8_t* eof = carving::find_footer(*spec, body, clip(rest, spec->max_len));
  if (eof == nullptr) return nullptr;
  uint64_t size = static_cast<uint64_t>(eof - found_at) + footer_len + 1;
  if (size > remaining) return nullptr;
  write_to_disk(state, spec, size, found_at, found_offset + chunk_offset);
  return found_at + size;
}
