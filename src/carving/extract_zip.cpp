// ZIP archives and the files built on them (Java archives, OpenOffice.org
// 1.x documents). The local file headers are walked to learn what the archive
// holds; the archive ends with its end-of-central-directory record and the
// comment that follows it.
#include <cstring>

#include "carving/bytes.h"
#include "carving/extract_support.h"
#include "carving/extractors.h"

namespace {

using carving::ByteSpan;

constexpr uint64_t kMinBuffer = 100;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kDirectoryHeaderSize = 46;
constexpr uint64_t kOfficeFooterWindow = 1048576;
// Real archives hold names longer than 100 bytes (deep Java package paths);
// a name beyond this is taken for noise.
constexpr uint16_t kMaxNameLength = 1024;
constexpr uint16_t kDataDescriptorFlag = 0x0008;

struct Contents {
  const char* kind = "zip";
  bool office = false;
};

Contents office_kind_from_mimetype(const ByteSpan& zip) {
  Contents contents;
  if (!zip.Equals(30, "mimetypeapplication/vnd.sun.xml.", 32)) return contents;
  contents.office = true;
  if (zip.Equals(62, "calc", 4))
    contents.kind = "sxc";
  else if (zip.Equals(62, "impress", 7))
    contents.kind = "sxi";
  else if (zip.Equals(62, "writer", 6))
    contents.kind = "sxw";
  else
    contents.kind = "sx";
  return contents;
}

bool name_contains(const uint8_t* name, uint16_t length, const char* part) {
  return carving::find_bytes(part, std::strlen(part), name, length) != nullptr;
}

void classify_entry(const uint8_t* name, uint16_t length, Contents* contents) {
  if (std::strcmp(contents->kind, "zip") != 0) return;
  if (length >= 11 && std::memcmp(name, "content.xml", 11) == 0) {
    contents->kind = "sx";
    contents->office = true;
  } else if (name_contains(name, length, ".class") || name_contains(name, length, ".jar") ||
             name_contains(name, length, ".java")) {
    contents->kind = "jar";
  }
}

// An end record whose central directory ends right where the record starts
// belongs to this archive; one inside a stored member or from another archive
// does not. Records of ZIP64 archives carry placeholders and are accepted.
bool end_record_fits(const ByteSpan& zip, uint64_t record) {
  uint32_t directory_size = 0, directory_offset = 0;
  if (!zip.Le32(record + 12, &directory_size) || !zip.Le32(record + 16, &directory_offset))
    return false;
  if (directory_offset == 0xFFFFFFFFu || directory_size == 0xFFFFFFFFu) return true;
  return uint64_t{directory_offset} + directory_size == record;
}

// The end record after `from` within `window` bytes: the first that fits the
// archive, or else the first one at all when `first_if_none_fits`.
const uint8_t* find_end_record(const SearchSpec& spec, const ByteSpan& zip, uint64_t from,
                               uint64_t window, bool first_if_none_fits) {
  const uint8_t* first = nullptr;
  const uint8_t* cursor = zip.data() + from;
  uint64_t left = window;
  while (left > 0) {
    const uint8_t* record = carving::find_footer(spec, cursor, left);
    if (record == nullptr) break;
    if (first == nullptr) first = record;
    if (end_record_fits(zip, static_cast<uint64_t>(record - zip.data()))) return record;
    uint64_t skipped = static_cast<uint64_t>(record - cursor) + 1;
    cursor += skipped;
    left -= skipped;
  }
  return first_if_none_fits ? first : nullptr;
}

// How a walk of the central directory ended.
enum class DirectoryWalk { kEndRecord, kPastBuffer, kNoDirectory };

// Follows the central directory headers from `position` to the end record
// right after them (past the ZIP64 end record and its locator when there are
// any). The end record found this way is the one that closes the local
// headers just walked, however many other archives lie after it.
DirectoryWalk walk_central_directory(const ByteSpan& zip, uint64_t position, uint64_t* record) {
  uint64_t at = position;
  while (zip.Equals(at, "PK\x01\x02", 4)) {
    uint16_t name_len = 0, extra_len = 0, comment_len = 0;
    if (!zip.Le16(at + 28, &name_len) || !zip.Le16(at + 30, &extra_len) ||
        !zip.Le16(at + 32, &comment_len))
      return DirectoryWalk::kPastBuffer;
    at += kDirectoryHeaderSize + name_len + extra_len + comment_len;
  }
  if (at == position) return DirectoryWalk::kNoDirectory;
  if (zip.Equals(at, "PK\x06\x06", 4)) {
    uint64_t zip64_size = 0;
    if (!zip.Le64(at + 4, &zip64_size)) return DirectoryWalk::kPastBuffer;
    if (zip64_size > zip.size()) return DirectoryWalk::kNoDirectory;
    at += 12 + zip64_size;
    if (zip.Equals(at, "PK\x06\x07", 4)) at += 20;
  }
  if (!zip.Has(at, 4)) return DirectoryWalk::kPastBuffer;
  if (!zip.Equals(at, "PK\x05\x06", 4)) return DirectoryWalk::kNoDirectory;
  *record = at;
  return DirectoryWalk::kEndRecord;
}

}  // namespace

const uint8_t* extract_zip(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset,
                           const char* keep) {
  const bool last_buffer = carving::is_last_buffer(state, found_offset, chunk_offset, remaining);
  if (remaining < kMinBuffer) return nullptr;
  ByteSpan zip(found_at, remaining);
  Contents contents = office_kind_from_mimetype(zip);

  uint64_t position = 0;
  bool stopped_on_descriptor = false;
  for (;;) {
    if (!zip.Has(position, 4)) return nullptr;  // the walk needs bytes past the buffer
    if (!zip.Equals(position + 2, "\x03\x04", 2)) break;
    uint16_t flags = 0, name_len = 0, extra_len = 0;
    uint32_t csize = 0, usize = 0;
    if (!zip.Le16(position + 6, &flags) || !zip.Le32(position + 18, &csize) ||
        !zip.Le32(position + 22, &usize) || !zip.Le16(position + 26, &name_len) ||
        !zip.Le16(position + 28, &extra_len))
      return nullptr;
    if (csize > spec->max_len || name_len > kMaxNameLength)
      return found_at + position + static_cast<uint64_t>(spec->header_len);
    if (remaining - position < uint64_t{csize} + kLocalHeaderSize) return nullptr;
    if (!zip.Has(position + kLocalHeaderSize, name_len)) return nullptr;
    classify_entry(found_at + position + kLocalHeaderSize, name_len, &contents);
    position += kLocalHeaderSize + csize + name_len + extra_len;
    if ((flags & kDataDescriptorFlag) && csize == 0 && usize == 0) {
      stopped_on_descriptor = true;
      break;
    }
  }

  uint64_t left = carving::bytes_left(found_at, remaining, found_at + position);
  if (left == 0) return nullptr;
  // With a known window the end record must lie inside it; otherwise it lies
  // somewhere after the local headers, up to the buffer's end.
  uint64_t wanted = contents.office          ? kOfficeFooterWindow
                    : stopped_on_descriptor ? spec->max_len
                                             : UINT64_MAX;
  bool window_cut = wanted > left && !last_buffer;
  uint64_t window = wanted < left ? wanted : left;
  const uint8_t* record = nullptr;
  uint64_t directory_end = 0;
  switch (walk_central_directory(zip, position, &directory_end)) {
    case DirectoryWalk::kEndRecord:
      if (directory_end - position < window) record = found_at + directory_end;
      break;
    case DirectoryWalk::kPastBuffer:
      if (!last_buffer) return nullptr;
      break;
    case DirectoryWalk::kNoDirectory:
      break;
  }
  if (record == nullptr) record = find_end_record(*spec, zip, position, window, !window_cut);
  if (record == nullptr) return window_cut ? nullptr : found_at + position;

  uint64_t record_at = static_cast<uint64_t>(record - found_at);
  uint16_t comment_len = 0;
  if (!zip.Le16(record_at + 20, &comment_len)) return nullptr;
  uint64_t size = record_at + kEndRecordSize + comment_len;
  if (size > remaining) return nullptr;
  spec->extension = contents.kind;
  if (std::strcmp(keep, "all") == 0 || std::strcmp(keep, contents.kind) == 0)
    write_to_disk(state, spec, size, found_at, found_offset + chunk_offset);
  return record + 20 + comment_len;
}
