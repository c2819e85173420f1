// RAR archives (format 1.5 to 4.x, signature "Rar!" 1A 07 00). The archive
// is a chain of blocks, each with a CRC, a type, flags and a header size;
// file blocks and other long blocks add a data size. The archive ends with
// its end-of-archive block, or, in old archives that have none, after the
// last file block.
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

}  // namespace

const uint8_t* extract_rar(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  const bool last_buffer = carving::is_last_buffer(state, found_offset, chunk_offset, remaining);
  ByteSpan rar(found_at, remaining);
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
    uint64_t size = walk.position + kBlockHeadSize;
    if (size > remaining) return nullptr;
    return report(size);
  }
  return found_at + walk.position;
}
