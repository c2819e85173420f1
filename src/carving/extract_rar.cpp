// RAR archives. Format 1.5 to 4.x (signature "Rar!" 1A 07 00) is a chain of
// blocks, each with a CRC, a type, flags and a header size; file blocks and
// other long blocks add a data size. The archive ends with its end-of-archive
// block, or, in old archives that have none, after the last file block.
// RAR 5 (signature "Rar!" 1A 07 01 00) is a chain of blocks whose headers
// carry a CRC32 and variable-length sizes, up to its end-of-archive block.
#include <zlib.h>

#include "carving/bytes.h"
#include "carving/extract_support.h"
#include "carving/extractors.h"

namespace {

using carving::ByteSpan;

constexpr uint64_t kSignatureSize = 7;
constexpr uint64_t kBlockHeadSize = 7;
constexpr uint8_t kArchiveBlock = 0x73;  // "s"
constexpr uint8_t kFileBlock = 0x74;     // "t"
constexpr uint8_t kEndBlock = 0x7B;      // "{"
constexpr uint8_t kFirstBlockType = 0x72;
constexpr uint16_t kLongBlockFlag = 0x8000;
constexpr uint64_t kFileSearchWindow = 500;
constexpr uint64_t kDamagedWindow = 51200;
constexpr uint64_t kEncryptedArchiveHeader = 13;

// How a walk of the block chain ended.
struct Walk {
  enum End { kEndBlock, kOtherByte, kDamaged, kPastBuffer } end = kOtherByte;
  uint64_t position = 0;  // the block where the walk stopped
  uint64_t size = 0;      // with kEndBlock: the archive's length
  int files = 0;
};

// Follows the blocks from `position`. Block types the format defines are
// stepped over by their sizes; the walk stops at the end block or at a byte
// that starts no known block.
Walk walk_blocks(const ByteSpan& rar, uint64_t position) {
  Walk walk;
  const uint64_t rest = rar.size() - kSignatureSize;
  for (;;) {
    walk.position = position;
    uint8_t type = 0;
    uint16_t flags = 0, head_size = 0;
    if (!rar.U8(position + 2, &type) || !rar.Le16(position + 3, &flags) ||
        !rar.Le16(position + 5, &head_size)) {
      walk.end = Walk::kPastBuffer;
      return walk;
    }
    if (type == kEndBlock) {
      uint64_t block = head_size < kBlockHeadSize ? kBlockHeadSize : head_size;
      walk.end = rar.Has(position, block) ? Walk::kEndBlock : Walk::kPastBuffer;
      walk.size = position + block;
      return walk;
    }
    if (type < kFirstBlockType || type > kEndBlock) {
      walk.end = Walk::kOtherByte;
      return walk;
    }
    uint32_t data_size = 0;
    if (type == kFileBlock || (flags & kLongBlockFlag)) {
      if (!rar.Le32(position + 7, &data_size)) {
        walk.end = Walk::kPastBuffer;
        return walk;
      }
    }
    if (head_size < kBlockHeadSize || head_size > rest || data_size > rest ||
        uint64_t{head_size} + data_size > rest) {
      walk.end = Walk::kDamaged;
      return walk;
    }
    if (type == kFileBlock) ++walk.files;
    position += uint64_t{head_size} + data_size;
    if (position > rar.size()) {
      walk.end = Walk::kPastBuffer;
      return walk;
    }
  }
}

// The first block after the archive header: a file block, or the first "t"
// within the next 500 bytes (stepping over a comment that precedes it).
uint64_t first_file_block(const ByteSpan& rar, uint64_t after_header) {
  uint8_t type = 0;
  if (rar.U8(after_header + 2, &type) && type == kFileBlock) return after_header;
  uint64_t left = rar.size() > after_header ? rar.size() - after_header : 0;
  const uint8_t* found = carving::find_bytes(&kFileBlock, 1, rar.data() + after_header,
                                             left < kFileSearchWindow ? left : kFileSearchWindow);
  if (found == nullptr) return after_header;
  uint64_t at = static_cast<uint64_t>(found - rar.data());
  return at >= 2 ? at - 2 : after_header;
}

constexpr uint64_t kRar5SignatureSize = 8;
constexpr uint64_t kRar5EndBlock = 5;
// Headers are at most 2 MB long in the format; longer ones are noise.
constexpr uint64_t kRar5MaxHeaderSize = 2 * 1024 * 1024;
constexpr int kMaxVintBytes = 10;
constexpr uint64_t kRar5ExtraArea = 0x0001;
constexpr uint64_t kRar5DataArea = 0x0002;

// A variable-length integer (7 bits a byte, low bits first) at *at; moves
// *at past it. False when the buffer ends inside it (*past set) or it is
// longer than any value the format writes.
bool read_vint(const ByteSpan& rar, uint64_t* at, uint64_t* value, bool* past) {
  *value = 0;
  for (int i = 0; i < kMaxVintBytes; ++i) {
    uint8_t byte = 0;
    if (!rar.U8(*at, &byte)) {
      *past = true;
      return false;
    }
    ++*at;
    *value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (!(byte & 0x80)) return true;
  }
  return false;
}

// How a RAR 5 walk ended: at the end of the archive (its length in *size),
// at bytes that are not its blocks, or at the buffer's end.
enum class Rar5Walk { kEnd, kNotBlocks, kPastBuffer };

// Walks the blocks after the signature to the end-of-archive block.
Rar5Walk walk_rar5(const ByteSpan& rar, uint64_t* size) {
  uint64_t block = kRar5SignatureSize;
  for (;;) {
    bool past = false;
    uint32_t crc = 0;
    if (!rar.Le32(block, &crc)) return Rar5Walk::kPastBuffer;
    uint64_t at = block + 4, header_size = 0;
    if (!read_vint(rar, &at, &header_size, &past))
      return past ? Rar5Walk::kPastBuffer : Rar5Walk::kNotBlocks;
    if (header_size == 0 || header_size > kRar5MaxHeaderSize) return Rar5Walk::kNotBlocks;
    const uint64_t header_end = at + header_size;
    if (!rar.Has(block + 4, header_end - block - 4)) return Rar5Walk::kPastBuffer;
    // The CRC covers the header size field and the header.
    uint32_t computed = static_cast<uint32_t>(
        crc32(0L, rar.data() + block + 4, static_cast<uInt>(header_end - block - 4)));
    if (computed != crc) return Rar5Walk::kNotBlocks;
    uint64_t type = 0, flags = 0, extra_size = 0, data_size = 0;
    if (!read_vint(rar, &at, &type, &past) || !read_vint(rar, &at, &flags, &past))
      return Rar5Walk::kNotBlocks;
    if ((flags & kRar5ExtraArea) && !read_vint(rar, &at, &extra_size, &past))
      return Rar5Walk::kNotBlocks;
    if ((flags & kRar5DataArea) && !read_vint(rar, &at, &data_size, &past))
      return Rar5Walk::kNotBlocks;
    if (at > header_end || extra_size > header_size) return Rar5Walk::kNotBlocks;
    if (data_size > rar.size() || header_end > rar.size() - data_size) return Rar5Walk::kPastBuffer;
    block = header_end + data_size;
    if (type == kRar5EndBlock) {
      *size = block;
      return Rar5Walk::kEnd;
    }
  }
}

const uint8_t* extract_rar5(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                            uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset,
                            bool last_buffer) {
  ByteSpan rar(found_at, remaining);
  uint64_t size = 0;
  switch (walk_rar5(rar, &size)) {
    case Rar5Walk::kEnd:
      write_to_disk(state, spec, size, found_at, found_offset + chunk_offset);
      return found_at + size;
    case Rar5Walk::kPastBuffer:
      if (!last_buffer) return nullptr;
      break;
    case Rar5Walk::kNotBlocks:
      break;
  }
  return carving::skip_from(found_at, remaining, kRar5SignatureSize);
}

}  // namespace

const uint8_t* extract_rar(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  const bool last_buffer = carving::is_last_buffer(state, found_offset, chunk_offset, remaining);
  ByteSpan rar(found_at, remaining);
  if (rar.Equals(0, "Rar!\x1A\x07\x01\0", kRar5SignatureSize))
    return extract_rar5(state, found_offset, found_at, remaining, spec, chunk_offset, last_buffer);
  const uint64_t archive = kSignatureSize;
  uint8_t type = 0;
  uint16_t archive_head = 0;
  if (!rar.U8(archive + 2, &type) || !rar.Le16(archive + 5, &archive_head)) return nullptr;
  if (type != kArchiveBlock) return found_at + archive;
  const uint64_t rest = remaining - kSignatureSize;
  const uint64_t after_header = archive + archive_head;
  auto report = [&](uint64_t size) {
    write_to_disk(state, spec, size, found_at, found_offset + chunk_offset);
    return found_at + size;
  };

  // Encrypted headers: nothing can be walked; the archive ends before the
  // zero bytes that follow it.
  uint64_t start = first_file_block(rar, after_header);
  uint8_t start_type = 0;
  if (archive_head == kEncryptedArchiveHeader &&
      !(rar.U8(start + 2, &start_type) && start_type == kFileBlock)) {
    uint64_t left = carving::bytes_left(found_at, remaining, found_at + start);
    uint64_t wanted = rest > start ? rest - start : 0;
    if (wanted > spec->max_len) wanted = spec->max_len;
    uint64_t window = wanted < left ? wanted : left;
    const uint8_t* end = carving::find_footer(*spec, found_at + start, window);
    if (end != nullptr) return report(static_cast<uint64_t>(end - found_at));
    if (window < wanted && !last_buffer) return nullptr;
    return window > 0 ? report(window) : found_at + archive;
  }

  Walk walk = walk_blocks(rar, after_header);
  if (walk.end != Walk::kEndBlock && walk.end != Walk::kDamaged && walk.files == 0) {
    // The block after the header is unknown: try from the first file block.
    Walk from_file = walk_blocks(rar, start);
    if (from_file.files > 0 || from_file.end == Walk::kEndBlock) walk = from_file;
  }
  switch (walk.end) {
    case Walk::kEndBlock:
      return report(walk.size);
    case Walk::kPastBuffer:
      return nullptr;
    case Walk::kDamaged: {
      uint64_t left = carving::bytes_left(found_at, remaining, found_at + walk.position);
      uint64_t window = left < kDamagedWindow ? left : kDamagedWindow;
      const uint8_t* end = carving::find_footer(*spec, found_at + walk.position, window);
      if (end != nullptr) return report(static_cast<uint64_t>(end - found_at) + kBlockHeadSize);
      if (window < kDamagedWindow && !last_buffer) return nullptr;
      if (remaining < kDamagedWindow + kSignatureSize) return nullptr;
      return report(kDamagedWindow + kSignatureSize);
    }
    case Walk::kOtherByte:
      break;
  }
  // Archives without an end block end after their last file block.
  if (walk.files > 0) {
    uint64_t size = walk.position;
    if (size > remaining) return nullptr;
    return report(size);
  }
  return found_at + walk.position;
}
