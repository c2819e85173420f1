// ZIP archives and the files built on them (Java archives, OpenOffice.org
// 1.x and OpenDocument documents, EPUB books, Office Open XML documents).
// The local file headers are walked to learn what the archive holds; the
// archive ends with its end-of-central-directory record and the comment that
// follows it.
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
constexpr uint64_t kDescriptorSize = 16;
constexpr uint64_t kZip64DescriptorSize = 24;

struct Contents {
  const char* kind = "zip";
  bool office = false;
};

// The mimetype entries that name a document by what it is.
struct MimeKind {
  const char* mimetype;
  const char* kind;
  bool office;
};
const MimeKind kMimeKinds[] = {
    {"application/vnd.oasis.opendocument.text", "odt", true},
    {"application/vnd.oasis.opendocument.spreadsheet", "ods", true},
    {"application/vnd.oasis.opendocument.presentation", "odp", true},
    {"application/epub+zip", "epub", false},
};

// A first entry "mimetype", stored, whose content is exactly `mimetype`.
bool stored_mimetype_is(const ByteSpan& zip, const char* mimetype) {
  const uint64_t length = std::strlen(mimetype);
  uint16_t name_len = 0, extra_len = 0;
  uint32_t csize = 0, usize = 0;
  if (!zip.Le32(18, &csize) || !zip.Le32(22, &usize) || !zip.Le16(26, &name_len) ||
      !zip.Le16(28, &extra_len))
    return false;
  return name_len == 8 && csize == length && usize == length && zip.Equals(30, "mimetype", 8) &&
         zip.Equals(kLocalHeaderSize + 8 + extra_len, mimetype, length);
}

Contents office_kind_from_mimetype(const ByteSpan& zip) {
  Contents contents;
  for (const MimeKind& mime : kMimeKinds) {
    if (stored_mimetype_is(zip, mime.mimetype)) {
      contents.kind = mime.kind;
      contents.office = mime.office;
      return contents;
    }
  }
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

bool name_starts_with(const uint8_t* name, uint16_t length, const char* prefix) {
  const size_t size = std::strlen(prefix);
  return length >= size && std::memcmp(name, prefix, size) == 0;
}

// The kind of an Office Open XML document, from the names in the central
// directory that ends at the end record `record`: "[Content_Types].xml"
// beside parts under "word/", "xl/" or "ppt/". nullptr for any other archive.
const char* office_open_xml_kind(const ByteSpan& zip, uint64_t record) {
  uint32_t directory_size = 0;
  if (!zip.Le32(record + 12, &directory_size) || directory_size > record) return nullptr;
  bool content_types = false, word = false, sheets = false, slides = false;
  uint64_t at = record - directory_size;
  while (at < record && zip.Equals(at, "PK\x01\x02", 4)) {
    uint16_t name_len = 0, extra_len = 0, comment_len = 0;
    if (!zip.Le16(at + 28, &name_len) || !zip.Le16(at + 30, &extra_len) ||
        !zip.Le16(at + 32, &comment_len) || !zip.Has(at + kDirectoryHeaderSize, name_len))
      return nullptr;
    const uint8_t* name = zip.data() + at + kDirectoryHeaderSize;
    content_types |= name_len == 19 && std::memcmp(name, "[Content_Types].xml", 19) == 0;
    word |= name_starts_with(name, name_len, "word/");
    sheets |= name_starts_with(name, name_len, "xl/");
    slides |= name_starts_with(name, name_len, "ppt/");
    at += kDirectoryHeaderSize + name_len + extra_len + comment_len;
  }
  if (!content_types) return nullptr;
  if (word) return "docx";
  if (sheets) return "xlsx";
  if (slides) return "pptx";
  return nullptr;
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

// Where a member whose sizes follow its data ends: at the data descriptor
// ("PK" 7 8, CRC, sizes) whose compressed size is the distance from the
// data's start.
enum class Descriptor { kFound, kPastBuffer, kNotFound };

// The first end record after `data`, searched for once: `end_record` holds
// UINT64_MAX until then, and 0 when the buffer has none.
void find_end_record(const ByteSpan& zip, uint64_t data, uint64_t* end_record) {
  if (*end_record != UINT64_MAX) return;
  const uint8_t* found =
      carving::find_bytes("PK\x05\x06", 4, zip.data() + data, zip.size() - data);
  *end_record = found == nullptr ? 0 : static_cast<uint64_t>(found - zip.data());
}

// `end_record` caches the first end record after the first streamed member
// (UINT64_MAX: not searched yet, 0: none in the buffer), so that an archive
// of many such members is searched for it once.
Descriptor find_descriptor(const ByteSpan& zip, uint64_t data, uint64_t max_len, uint64_t* next,
                           uint64_t* end_record) {
  if (data > zip.size()) return Descriptor::kPastBuffer;
  const uint64_t wanted_end = data + max_len + kZip64DescriptorSize;
  const bool cut = wanted_end > zip.size();
  uint64_t end = cut ? zip.size() : wanted_end;
  // A member ends before the first end record after its data; when no
  // descriptor comes first, the member's end is lost (a damaged or
  // fragmented archive) and the end record ends the archive.
  find_end_record(zip, data, end_record);
  const bool before_end_record = *end_record > data;
  if (before_end_record && *end_record < end) end = *end_record;
  uint64_t from = data;
  while (from < end) {
    const uint8_t* found = carving::find_bytes("PK\x07\x08", 4, zip.data() + from, end - from);
    if (found == nullptr) break;
    uint64_t at = static_cast<uint64_t>(found - zip.data());
    uint32_t size32 = 0;
    uint64_t size64 = 0;
    if (!zip.Le32(at + 8, &size32)) return Descriptor::kPastBuffer;
    if (size32 == static_cast<uint32_t>(at - data)) {
      *next = at + kDescriptorSize;
      return Descriptor::kFound;
    }
    if (zip.Le64(at + 8, &size64) && size64 == at - data) {
      *next = at + kZip64DescriptorSize;
      return Descriptor::kFound;
    }
    from = at + 1;
  }
  return cut && !before_end_record ? Descriptor::kPastBuffer : Descriptor::kNotFound;
}

// True when the end record at `record` belongs to an archive that starts
// after the hit, at *start: its central directory's offset and size put that
// archive's first byte past offset 0. ZIP64 placeholders say nothing.
bool later_archive_start(const ByteSpan& zip, uint64_t record, uint64_t* start) {
  uint32_t directory_size = 0, directory_offset = 0;
  if (!zip.Le32(record + 12, &directory_size) || !zip.Le32(record + 16, &directory_offset))
    return false;
  if (directory_offset == 0xFFFFFFFFu || directory_size == 0xFFFFFFFFu) return false;
  uint64_t before = uint64_t{directory_offset} + directory_size;
  if (before >= record) return false;
  *start = record - before;
  return true;
}

// True when the end record at `record` says its archive starts before the
// hit: the central directory's offset and size reach past the record.
bool starts_before_hit(const ByteSpan& zip, uint64_t record) {
  uint32_t directory_size = 0, directory_offset = 0;
  if (!zip.Le32(record + 12, &directory_size) || !zip.Le32(record + 16, &directory_offset))
    return false;
  if (directory_offset == 0xFFFFFFFFu || directory_size == 0xFFFFFFFFu) return false;
  return uint64_t{directory_offset} + directory_size > record;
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

// True when the end record at `record` closes the archive that starts at
// the hit: its central directory's offset and size lead exactly to the
// record, lie past `members_end`, and its headers walk there. *directory is
// where that directory starts.
bool directory_of_archive_at_hit(const ByteSpan& zip, uint64_t record, uint64_t members_end,
                                 uint64_t* directory) {
  uint32_t directory_size = 0, directory_offset = 0;
  if (record == 0 || !zip.Le32(record + 12, &directory_size) ||
      !zip.Le32(record + 16, &directory_offset))
    return false;
  if (directory_offset < members_end || uint64_t{directory_offset} + directory_size != record)
    return false;
  uint64_t walked = 0;
  if (walk_central_directory(zip, directory_offset, &walked) != DirectoryWalk::kEndRecord ||
      walked != record)
    return false;
  *directory = directory_offset;
  return true;
}

}  // namespace

const uint8_t* extract_zip(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset,
                           const char* keep) {
  const bool last_buffer = carving::is_last_buffer(state, found_offset, chunk_offset, remaining);
  if (remaining < kMinBuffer) return nullptr;
  ByteSpan zip(found_at, remaining);
  Contents contents = office_kind_from_mimetype(zip);

  // The local headers are walked member by member. The kind is taken from
  // the members up to the first one whose sizes follow its data; the walk
  // goes on past such members by their data descriptors.
  uint64_t position = 0;
  bool classifying = true;
  uint64_t classic_end = 0;  // where a walk by the members' sizes alone stops
  bool lost = false;         // a member's end could not be found
  uint64_t end_record = UINT64_MAX;
  for (;;) {
    if (!zip.Has(position, 4)) return nullptr;  // the walk needs bytes past the buffer
    if (!zip.Equals(position + 2, "\x03\x04", 2)) break;
    uint16_t flags = 0, name_len = 0, extra_len = 0;
    uint32_t csize = 0, usize = 0;
    if (!zip.Le16(position + 6, &flags) || !zip.Le32(position + 18, &csize) ||
        !zip.Le32(position + 22, &usize) || !zip.Le16(position + 26, &name_len) ||
        !zip.Le16(position + 28, &extra_len))
      return nullptr;
    if (csize > spec->max_len || name_len > kMaxNameLength) {
      if (classifying) return found_at + position + static_cast<uint64_t>(spec->header_len);
      lost = true;
      break;
    }
    if (!zip.Has(position + kLocalHeaderSize, name_len)) return nullptr;
    if (classifying) classify_entry(found_at + position + kLocalHeaderSize, name_len, &contents);
    const uint64_t data = position + kLocalHeaderSize + name_len + extra_len;
    if ((flags & kDataDescriptorFlag) && csize == 0 && usize == 0) {
      if (classifying) {
        classifying = false;
        classic_end = data;
        // The archive's own end record, when it is the first one after this
        // member, tells where its directory starts: the members in between
        // need not be walked by their descriptors one by one.
        find_end_record(zip, data, &end_record);
        if (directory_of_archive_at_hit(zip, end_record, data, &position)) break;
      }
      Descriptor descriptor = find_descriptor(zip, data, spec->max_len, &position, &end_record);
      if (descriptor == Descriptor::kFound) continue;
      if (descriptor == Descriptor::kPastBuffer && !last_buffer) return nullptr;
      lost = true;
      break;
    }
    if (remaining - position < uint64_t{csize} + kLocalHeaderSize) return nullptr;
    position = data + csize;
  }
  const bool stopped_on_descriptor = !classifying;

  const uint8_t* record = nullptr;
  if (!lost) {
    uint64_t directory_end = 0;
    switch (walk_central_directory(zip, position, &directory_end)) {
      case DirectoryWalk::kEndRecord:
        record = found_at + directory_end;
        break;
      case DirectoryWalk::kPastBuffer:
        if (!last_buffer) return nullptr;
        break;
      case DirectoryWalk::kNoDirectory:
        break;
    }
  }
  if (record == nullptr) {
    // No central directory where the members end: the first end record in
    // the type's window after the members whose sizes are known.
    if (stopped_on_descriptor) position = classic_end;
    uint64_t left = carving::bytes_left(found_at, remaining, found_at + position);
    if (left == 0) return last_buffer ? found_at + remaining : nullptr;
    uint64_t wanted = contents.office         ? kOfficeFooterWindow
                      : stopped_on_descriptor ? spec->max_len
                                              : UINT64_MAX;
    bool window_cut = wanted > left && !last_buffer;
    uint64_t window = wanted < left ? wanted : left;
    record = carving::find_footer(*spec, found_at + position, window);
    if (record == nullptr) return window_cut ? nullptr : found_at + position;
    // An end record whose archive starts after the hit closes a later
    // archive (one written over the rest of a deleted one): that archive is
    // found from its own header, and this one has no end.
    uint64_t later_start = 0;
    if (later_archive_start(zip, static_cast<uint64_t>(record - found_at), &later_start))
      return found_at + (later_start < position ? later_start : position);
  }

  uint64_t record_at = static_cast<uint64_t>(record - found_at);
  uint16_t comment_len = 0;
  if (!zip.Le16(record_at + 20, &comment_len)) return nullptr;
  uint64_t size = record_at + kEndRecordSize + comment_len;
  if (size > remaining) return nullptr;
  // A local header in the middle of an archive (one whose start was not
  // found, or a piece of one inside another file) is no file of its own.
  if (starts_before_hit(zip, record_at)) return record + 20 + comment_len;
  if (std::strcmp(contents.kind, "zip") == 0) {
    const char* document = office_open_xml_kind(zip, record_at);
    if (document != nullptr) contents.kind = document;
  }
  spec->extension = contents.kind;
  if (std::strcmp(keep, "all") == 0 || std::strcmp(keep, contents.kind) == 0)
    write_to_disk(state, spec, size, found_at, found_offset + chunk_offset);
  return record + 20 + comment_len;
}
