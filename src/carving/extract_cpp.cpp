// C and C++ source text: a run of text bytes around an "#include" line that
// also holds "int". The run may begin before the hit (comments and earlier
// lines of the same file) and is reported from its first byte. A block that
// starts with a comment ("/*" or "//", a licence as a rule) starts a source
// file when an "#include" follows in its text within 4 KiB.
#include "carving/extract_support.h"
#include "carving/extractors.h"

namespace {

constexpr uint64_t kIncludeProbe = 20;
constexpr uint64_t kMinRun = 50;
constexpr uint64_t kCommentReach = 4096;
constexpr int kIntMarker = 0;
constexpr char kInclude[] = "#include";

bool is_source_text(uint8_t byte) {
  return (byte >= 0x20 && byte <= 0x7E) || byte == 0x09 || byte == 0x0A || byte == 0x0D;
}

bool names_a_header(const uint8_t* line, uint64_t length) {
  for (uint64_t i = 0; i < length; ++i)
    if (line[i] == '"' || line[i] == '<') return true;
  return false;
}

bool starts_with_comment(const uint8_t* hit, uint64_t remaining) {
  return remaining >= 2 && hit[0] == '/' && (hit[1] == '*' || hit[1] == '/');
}

}  // namespace

const uint8_t* extract_cpp(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  const bool last_buffer = carving::is_last_buffer(state, found_offset, chunk_offset, remaining);
  if (remaining < kIncludeProbe) return last_buffer ? found_at + remaining : nullptr;
  const bool comment = starts_with_comment(found_at, remaining);
  if (comment) {
    uint64_t reach = remaining < kCommentReach ? remaining : kCommentReach;
    uint64_t text = 0;
    while (text < reach && is_source_text(found_at[text])) ++text;
    if (text == remaining && !last_buffer) return nullptr;
    const uint8_t* include = carving::find_bytes(kInclude, sizeof kInclude - 1, found_at, text);
    if (include == nullptr) return carving::skip_from(found_at, remaining, 2);
    uint64_t line = text - static_cast<uint64_t>(include - found_at);
    if (!names_a_header(include, line < kIncludeProbe ? line : kIncludeProbe))
      return carving::skip_from(found_at, remaining, 2);
  } else if (!names_a_header(found_at, kIncludeProbe)) {
    return carving::skip_from(found_at, remaining, spec->header_len);
  }

  uint64_t forward = 0;
  while (forward < remaining && is_source_text(found_at[forward])) ++forward;
  // A run that reaches the buffer's end may go on in the next bytes.
  if (forward == remaining && !last_buffer) return nullptr;
  const uint8_t* last = found_at + (forward > 0 ? forward - 1 : 0);
  if (forward < kMinRun) return last;

  // Every hit sees the same look-behind, wherever the chunks begin. A file
  // that opens with its comment starts at it.
  uint64_t behind_limit = found_offset < kLookBehind ? found_offset : kLookBehind;
  if (comment) behind_limit = 0;
  uint64_t behind = 0;
  while (behind < behind_limit && is_source_text(found_at[-1 - static_cast<int64_t>(behind)]))
    ++behind;
  const uint8_t* first = found_at - behind;

  // The run's last byte (usually the file's final line feed) belongs to it.
  uint64_t size = static_cast<uint64_t>(last - first) + 1;
  if (carving::find_marker(*spec, kIntMarker, first, size) == nullptr) return nullptr;
  write_to_disk(state, spec, size, first, found_offset + chunk_offset - behind);
  return last;
}
