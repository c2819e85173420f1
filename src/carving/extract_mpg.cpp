// MPEG program streams (MPEG-1 system streams and MPEG-2 program streams, as
// written by DVD recorders, camcorders and encoders). The stream is a run of
// packs: a pack header, an optional system header, then packets that carry
// their own length. The walk steps from start code to start code and ends at
// the end code 00 00 01 B9.
#include "carving/bytes.h"
#include "carving/extract_support.h"
#include "carving/extractors.h"

namespace {

using carving::ByteSpan;

constexpr uint64_t kSearchWindow = 2048;
constexpr uint64_t kMaxPacketPastBuffer = 51200;
constexpr uint64_t kMinSize = 1024;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kEndCode = 0xB9;
constexpr uint8_t kLastStreamId = 0xEF;
const uint8_t kStartPrefix[3] = {0x00, 0x00, 0x01};
const uint8_t kZeroRun[4] = {0x00, 0x00, 0x00, 0x00};

// MPEG-1 packs have a 12-byte header; MPEG-2 packs a 14-byte one plus up to
// 7 stuffing bytes. Either way a system header must follow the first one.
bool starts_program_stream(const ByteSpan& mpg) {
  uint8_t code = 0;
  if (mpg.U8(15, &code) && code == kSystemHeader) return true;
  uint8_t mode = 0, stuffing = 0;
  if (!mpg.U8(4, &mode) || (mode & 0xC0) != 0x40 || !mpg.U8(13, &stuffing)) return false;
  uint64_t system_header = 14 + (stuffing & 0x07);
  return mpg.Equals(system_header, kStartPrefix, 3) && mpg.U8(system_header + 3, &code) &&
         code == kSystemHeader;
}

struct Outcome {
  enum What { kEnd, kSkip, kNone } what;
  uint64_t at;  // kEnd: the stream's length; kSkip: where the search goes on
};

Outcome none() { return {Outcome::kNone, 0}; }

// The walk steps over packets by their lengths and over pack headers (and
// the zero bytes some multiplexers pad packs with) by searching the next
// start code. Streams without an end code (most DVD and camcorder files)
// end with their last whole packet.
Outcome walk(const ByteSpan& mpg, uint64_t max_len, uint64_t block, bool last_buffer) {
  uint64_t pack = 0;         // just past the last pack start (or zero code) seen
  uint64_t stream_end = 0;   // end of the last whole packet
  bool after_zeros = false;  // the last code was a zero byte run
  auto end_here = [&]() { return Outcome{Outcome::kEnd, stream_end}; };
  for (;;) {
    uint64_t left = mpg.size() - pack;
    uint64_t window = left < kSearchWindow ? left : kSearchWindow;
    const uint8_t* found = carving::find_bytes(kStartPrefix, 3, mpg.data() + pack, window);
    if (found == nullptr) {
      if (window < kSearchWindow && !last_buffer) return none();
      return end_here();
    }
    uint64_t code_at = static_cast<uint64_t>(found - mpg.data());
    for (;;) {
      uint8_t code = 0;
      if (!mpg.U8(code_at + 3, &code)) return last_buffer ? end_here() : none();
      // After a packet the next start code follows at once, or zero bytes
      // that pad up to the next pack; other bytes belong to another file.
      const bool prefixed = mpg.Equals(code_at, kStartPrefix, 3);
      if (!prefixed && !mpg.Equals(code_at, kZeroRun, 4)) return end_here();
      if (!prefixed) code = 0x00;
      if (code == kEndCode) return {Outcome::kEnd, code_at + 4};
      // Zero bytes pad a stream only up to its next pack; anything else after
      // them is the slack after the stream and another file's bytes.
      if (after_zeros && code != kPackStart && code != 0x00) return end_here();
      if (code == kPackStart && after_zeros && code_at % block == 0 &&
          starts_program_stream(ByteSpan(mpg.data() + code_at, mpg.size() - code_at))) {
        // Zero bytes up to a block boundary, then the first pack of a stream:
        // the slack after this stream and the next file.
        return end_here();
      }
      if (code == kPackStart || code == 0x00) {
        after_zeros = code == 0x00;
        pack = code_at + 3;
        break;
      }
      if (code < kSystemHeader || code > kLastStreamId) return end_here();
      uint16_t length = 0;
      if (!mpg.Be16(code_at + 4, &length)) return last_buffer ? end_here() : none();
      if (length == 0) return {Outcome::kSkip, pack + 4};
      uint64_t next = code_at + 6 + length;
      if (next + 4 > mpg.size()) {
        // The next start code lies past the buffer.
        if (next <= mpg.size() && last_buffer) return {Outcome::kEnd, next};
        if (length > kMaxPacketPastBuffer) return {Outcome::kSkip, pack + 4};
        if (next <= max_len && !last_buffer) return none();
        return end_here();
      }
      stream_end = next;
      code_at = next;
    }
  }
}

}  // namespace

const uint8_t* extract_mpg(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  const bool last_buffer = carving::is_last_buffer(state, found_offset, chunk_offset, remaining);
  ByteSpan mpg(found_at, remaining);
  const uint64_t header_len = static_cast<uint64_t>(spec->header_len);
  if (!mpg.Has(0, 24))
    return last_buffer ? carving::skip_from(found_at, remaining, header_len) : nullptr;
  if (!starts_program_stream(mpg)) return carving::skip_from(found_at, remaining, header_len);
  Outcome outcome = walk(mpg, spec->max_len, static_cast<uint64_t>(state->block), last_buffer);
  if (outcome.what == Outcome::kNone) return nullptr;
  if (outcome.what == Outcome::kSkip) return carving::skip_from(found_at, remaining, outcome.at);
  uint64_t size = outcome.at;
  if (size < kMinSize) return carving::skip_from(found_at, remaining, header_len);
  write_to_disk(state, spec, size, found_at, found_offset + chunk_offset);
  return found_at + size;
}
