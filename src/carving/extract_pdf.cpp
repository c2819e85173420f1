// PDF documents. A linearized file states its own length in its first
// object ("/L "), and its "%%EOF" sits just before that length; any other
// file first ends at its first "%%EOF". A document that was edited, signed
// or filled in since has revisions appended after that end, each closed by
// its own "%%EOF": the file ends at the last of them, with its line end.
#include <cstdlib>

#include "carving/bytes.h"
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

// A document's revisions may be padded apart by a little white space.
constexpr uint64_t kMaxPadding = 64;
constexpr uint64_t kMaxCommentLine = 256;

bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool is_pdf_space(uint8_t byte) {
  return byte == ' ' || byte == '\r' || byte == '\n' || byte == '\t' || byte == '\f';
}

// What a look at the bytes after a revision's end tells.
enum class Next { kContinues, kEnds, kPastBuffer };

// Digits at `*at`, then at least one space; moves *at past them.
bool skip_number_and_space(const carving::ByteSpan& pdf, uint64_t* at, bool* past) {
  uint64_t start = *at;
  uint8_t byte = 0;
  while (pdf.U8(*at, &byte) && is_digit(byte) && *at - start < 10) ++*at;
  if (*at == start) return false;
  uint64_t digits_end = *at;
  while (pdf.U8(*at, &byte) && byte == ' ') ++*at;
  if (!pdf.Has(*at, 1)) *past = true;
  return *at > digits_end;
}

// An object header "N G obj" or a cross-reference section "xref" at `at`.
Next body_part_at(const carving::ByteSpan& pdf, uint64_t at) {
  if (!pdf.Has(at, 4)) return Next::kPastBuffer;
  if (pdf.Equals(at, "xref", 4)) return Next::kContinues;
  bool past = false;
  uint64_t p = at;
  if (skip_number_and_space(pdf, &p, &past) && skip_number_and_space(pdf, &p, &past)) {
    if (!pdf.Has(p, 3)) return Next::kPastBuffer;
    return pdf.Equals(p, "obj", 3) ? Next::kContinues : Next::kEnds;
  }
  return past ? Next::kPastBuffer : Next::kEnds;
}

// Whether the bytes at `at`, right after a "%%EOF" and its line end, carry
// on the same document: an object, a cross-reference section, or a comment
// line followed by one of them. A comment "%PDF-" starts another document.
Next continuation_at(const carving::ByteSpan& pdf, uint64_t at) {
  uint8_t byte = 0;
  for (uint64_t i = 0; i < kMaxPadding && pdf.U8(at, &byte) && is_pdf_space(byte); ++i) ++at;
  if (!pdf.Has(at, 1)) return Next::kPastBuffer;
  if (byte != '%') return body_part_at(pdf, at);
  if (!pdf.Has(at, 5)) return Next::kPastBuffer;
  if (pdf.Equals(at, "%PDF-", 5)) return Next::kEnds;
  uint64_t line_end = at + 1;
  while (pdf.U8(line_end, &byte) && byte != '\r' && byte != '\n') {
    if (line_end - at > kMaxCommentLine) return Next::kEnds;
    ++line_end;
  }
  if (!pdf.Has(line_end, 1)) return Next::kPastBuffer;
  while (pdf.U8(line_end, &byte) && (byte == '\r' || byte == '\n')) ++line_end;
  return body_part_at(pdf, line_end);
}

// Bytes of the line end at `at` (CR LF, LF, CR or none); -1 when the buffer
// ends before it can be told.
int line_end_at(const carving::ByteSpan& pdf, uint64_t at) {
  uint8_t byte = 0, next = 0;
  if (!pdf.U8(at, &byte)) return -1;
  if (byte == '\n') return 1;
  if (byte != '\r') return 0;
  if (!pdf.U8(at + 1, &next)) return -1;
  return next == '\n' ? 2 : 1;
}

// The decimal number in the at most 8 bytes at `text` (as atoi reads it).
int64_t read_length(const uint8_t* text, uint64_t available) {
  char digits[kLengthDigits + 1] = {};
  uint64_t count = clip(kLengthDigits, available);
  for (uint64_t i = 0; i < count; ++i) digits[i] = static_cast<char>(text[i]);
  return std::atoll(digits);
}

// Where the document whose first end is the "%%EOF" at `eof` ends: past the
// last revision appended after it within `window_end` (an offset from the
// hit) and that revision's line end. 0 when the buffer stops before that can
// be told and more bytes may come (`last_buffer` false).
uint64_t document_end(const carving::ByteSpan& pdf, const SearchSpec& spec, uint64_t eof,
                      uint64_t window_end, bool last_buffer) {
  const uint64_t footer_len = static_cast<uint64_t>(spec.footer_len);
  for (;;) {
    uint64_t after = eof + footer_len;
    int line_end = line_end_at(pdf, after);
    if (line_end < 0) {
      if (!last_buffer) return 0;
      line_end = 0;
    }
    uint64_t end = after + static_cast<uint64_t>(line_end);
    Next next = continuation_at(pdf, end);
    if (next == Next::kPastBuffer && !last_buffer) return 0;
    if (next != Next::kContinues || end >= window_end) return end;
    const uint8_t* later = carving::find_footer(spec, pdf.data() + end, window_end - end);
    if (later == nullptr) return window_end < pdf.size() || last_buffer ? end : 0;
    eof = static_cast<uint64_t>(later - pdf.data());
  }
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
  const carving::ByteSpan pdf(found_at, remaining);
  const uint64_t window_end = header_len + clip(rest, spec->max_len);
  auto report_through = [&](const uint8_t* eof) -> const uint8_t* {
    uint64_t size =
        document_end(pdf, *spec, static_cast<uint64_t>(eof - found_at), window_end, last_buffer);
    if (size == 0) return nullptr;
    write_to_disk(state, spec, size, found_at, found_offset + chunk_offset);
    return found_at + size;
  };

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
    // The "%%EOF" of the linearized file lies wholly within the 14 bytes
    // before the length's last byte.
    if (file_length < 10 + footer_len) return digits;
    const uint8_t* window = found_at + file_length - 10 - footer_len;
    const uint8_t* eof = carving::find_footer(*spec, window, footer_len + 9);
    if (eof == nullptr) return nullptr;
    return report_through(eof);
  }

  const uint8_t* eof = carving::find_footer(*spec, body, clip(rest, spec->max_len));
  if (eof == nullptr) return nullptr;
  return report_through(eof);
}
