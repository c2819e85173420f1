// The scanner: reads the input once, front to back, in chunks, and runs every
// selected type's header search over each chunk.
//
// Where a file lies relative to the chunks must not decide whether it is
// found or how long it is. So every hit is judged on the same bytes wherever
// it lies: the look-behind before it and a window of max(max_len, chunk size)
// bytes from it, cut only by the input's end. The window comes from a
// look-ahead buffer that slides with the chunks, so no input byte is read
// twice; it only grows past the chunk when an extractor asks for more bytes
// (returns none) and its window is not exhausted yet.
#include "carving/scanner.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "carving/extract_mov.h"
#include "carving/extractors.h"
#include "carving/head_planes.h"
#include "carving/linux/file_device.h"
#include "carving/search_spec.h"

namespace {

// Reads are slices of one huge page: each read is a costly call into the
// kernel on some virtual machines, while a window that asks for more bytes
// near a chunk's end mostly needs far less than a chunk.
constexpr uint64_t kReadSlice = 2048 * 1024;

uint64_t ChunkBytes(const ScanState* state) { return static_cast<uint64_t>(state->chunk) * kMiB; }

uint64_t WindowBytes(const ScanState* state, const SearchSpec& spec) {
  return std::max(spec.max_len, ChunkBytes(state));
}

void RecordUnreadable(ScanState* state, uint64_t first, uint64_t end) {
  auto& ranges = state->unreadable;
  if (!ranges.empty() && ranges.back().second >= first)
    ranges.back().second = std::max(ranges.back().second, end);
  else
    ranges.emplace_back(first, end);
}

bool IsAsciiLetter(uint8_t byte) { return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'; }

// A header (or another pattern of the same length) placed at a byte of a
// block head, compared as two masked words: a wildcard byte masks out, and a
// letter compared without case masks out its case bit, which is exactly the
// rule of memwildcardcmp. One call per block costs more than the read itself
// when many types walk every block.
class HeadPattern {
 public:
  static constexpr uint64_t kBytes = 16;

  HeadPattern() = default;
  // `shift + length` must not exceed kBytes. With `wildcard` nullptr no byte
  // matches any byte.
  HeadPattern(const uint8_t* pattern, uint64_t length, uint64_t shift, bool case_sensitive,
              const uint8_t* wildcard) {
    uint8_t mask[kBytes] = {};
    uint8_t value[kBytes] = {};
    for (uint64_t i = 0; i < length; ++i) {
      uint8_t byte = pattern[i];
      if (wildcard && byte == *wildcard) continue;
      mask[shift + i] = !case_sensitive && IsAsciiLetter(byte) ? 0xDF : 0xFF;
      value[shift + i] = static_cast<uint8_t>(byte & mask[shift + i]);
    }
    std::memcpy(mask_, mask, kBytes);
    std::memcpy(value_, value, kBytes);
  }

  // `head` points to kBytes readable bytes.
  bool Matches(const uint8_t* head) const {
    uint64_t word[2];
    std::memcpy(word, head, kBytes);
    return ((word[0] & mask_[0]) ^ value_[0]) == 0 && ((word[1] & mask_[1]) ^ value_[1]) == 0;
  }

 private:
  uint64_t mask_[2] = {};
  uint64_t value_[2] = {};
};

// How often a byte value lies at any place of a disk: zero fills free space,
// FF erased flash, small values fill binary structures, then text.
int Commonness(uint8_t byte) {
  if (byte == 0x00) return 4;
  if (byte == 0xFF) return 3;
  if (byte < 0x20) return 2;
  if (byte < 0x7F) return 1;
  return 0;
}

// A type's header and its other headers (other_headers), as the search
// compares them: all at the same shift into a block, the header with the
// type's wildcard and case rule, the others with the case rule only.
struct TypeHeaders {
  HeaderBytes list[1 + kMaxOtherHeaders];
  int count = 0;
  uint64_t shift = 0;
  bool case_sensitive = true;

  explicit TypeHeaders(const SearchSpec& spec) {
    list[0] = HeaderBytes{spec.header.data(), spec.header.size()};
    count = 1 + other_headers(spec, list + 1);
    shift = quick_header_shift(spec);
    case_sensitive = spec.case_sensitive != 0;
  }
  uint64_t ShortestSize() const {
    uint64_t shortest = list[0].size;
    for (int h = 1; h < count; ++h) shortest = std::min(shortest, list[h].size);
    return shortest;
  }
  uint64_t LongestSize() const {
    uint64_t longest = list[0].size;
    for (int h = 1; h < count; ++h) longest = std::max(longest, list[h].size);
    return longest;
  }
};

// The byte of a header that the quick search looks for first: one that
// compares exactly (no wildcard, no letter compared without case) in the
// header and each of its other headers, and is as rare as can be, so that
// few blocks are compared in full. Each header adds its byte at that place.
struct KeyByte {
  static constexpr int kMaxValues = 1 + kMaxOtherHeaders;
  uint64_t offset = 0;  // in the block head: the header's shift included
  uint8_t values[kMaxValues] = {};
  int count = 0;  // 0: the header has no such byte

  bool Holds(uint8_t byte) const {
    for (int v = 0; v < count; ++v)
      if (byte == values[v]) return true;
    return false;
  }
  // Index of the first of bytes[from, end) that holds a value, or end.
  uint64_t Next(const uint8_t* bytes, uint64_t from, uint64_t end) const {
    uint64_t next = end;
    for (int v = 0; v < count; ++v) {
      const void* found = std::memchr(bytes + from, values[v], next - from);
      if (found) next = static_cast<uint64_t>(static_cast<const uint8_t*>(found) - bytes);
    }
    return next;
  }
};

// True when the quick search compares the type's headers at block heads of
// kHeadBytes bytes (every header, with its shift, fits in one).
bool FitsInBlockHead(const SearchSpec& spec, uint64_t head_bytes) {
  const TypeHeaders headers(spec);
  return !spec.header.empty() && headers.shift + headers.LongestSize() <= head_bytes;
}

// `offsets` limits the choice: bit i allows the byte at offset i of the
// block head.
KeyByte ChooseKeyByte(const SearchSpec& spec, uint8_t wildcard, uint32_t offsets = 0xFFFF) {
  KeyByte key;
  const TypeHeaders headers(spec);
  const uint64_t shift = headers.shift;
  int best = 99;
  for (uint64_t i = 0; i < headers.ShortestSize() && shift + i < 16; ++i) {
    if (!(offsets >> (shift + i) & 1)) continue;
    if (spec.header[i] == wildcard) continue;
    KeyByte candidate;
    candidate.offset = shift + i;
    int score = 0;
    bool exact = true;
    for (int h = 0; h < headers.count && exact; ++h) {
      const uint8_t byte = headers.list[h].data[i];
      if (!spec.case_sensitive && IsAsciiLetter(byte)) exact = false;
      score = std::max(score, Commonness(byte));
      if (!candidate.Holds(byte)) candidate.values[candidate.count++] = byte;
    }
    if (!exact || score >= best) continue;
    best = score;
    key = candidate;
  }
  return key;
}

// Anonymous memory for the look-ahead. The first `populated` bytes are
// populated when it is made: those pages are all touched within a scan's
// first chunks anyway, and one call that populates them costs far less than
// a fault per page. The rest is only reserved: its pages come when a long
// window first needs them, and most scans never do. Transparent huge pages
// are asked for where the system grants them on request.
class ScanMemory {
 public:
  ScanMemory() = default;
  ScanMemory(const ScanMemory&) = delete;
  ScanMemory& operator=(const ScanMemory&) = delete;
  ~ScanMemory() { Release(); }

  bool Create(uint64_t capacity, uint64_t populated) {
    Release();
    // Placed on a huge-page boundary, so that huge pages can back all of it;
    // the unused ends of the larger reservation go back at once.
    const uint64_t reserved = capacity + kHugePage;
    void* area = mmap(nullptr, reserved, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) return false;
    auto* first = static_cast<uint8_t*>(area);
    auto* aligned = reinterpret_cast<uint8_t*>(
        (reinterpret_cast<uintptr_t>(first) + kHugePage - 1) & ~uintptr_t{kHugePage - 1});
    if (aligned > first) munmap(first, static_cast<size_t>(aligned - first));
    uint64_t tail = reserved - static_cast<uint64_t>(aligned - first) - capacity;
    if (tail > 0) munmap(aligned + capacity, tail);
    data_ = aligned;
    capacity_ = capacity;
    // Both are hints: without them the pages come one fault at a time.
    madvise(data_, capacity_, MADV_HUGEPAGE);
    madvise(data_, std::min(populated, capacity_), kPopulateWrite);
    return true;
  }

  uint8_t* data() const { return data_; }
  uint64_t capacity() const { return capacity_; }

 private:
  // MADV_POPULATE_WRITE, which older C library headers do not name.
  static constexpr int kPopulateWrite = 23;
  static constexpr uint64_t kHugePage = 2 * 1024 * 1024;

  void Release() {
    if (data_) munmap(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
  }

  uint8_t* data_ = nullptr;
  uint64_t capacity_ = 0;
};

// The held bytes [start_, end_) of the input, contiguous in one buffer.
// Reads always append at end_ in whole pieces, so every input byte is read
// exactly once. The buffer is as large as the widest window, but a scan
// mostly stays within its working room (a chunk, its look-behind and a few
// chunks of look-ahead): once the held bytes near the room's end, they move
// to the buffer's front between two chunks, where a chunk's end has
// discarded all but the look-behind and what a window read on. Until they
// are that few, they may run on past the room, up to twice it, rather than
// move a whole chunk. So a scan keeps reusing the same few megabytes, which
// stay in the processor's cache, and the rest of the buffer is touched only
// by long windows. Right after each read a few chosen bytes of every
// block head are copied into small tables, one per place in the head, which
// the header passes search.
class LookAheadBuffer {
 public:
  static constexpr uint64_t kHeadBytes = carving::kPlaneHeadBytes;

  LookAheadBuffer(ScanState* state, InputDevice* device, uint64_t piece, uint64_t block,
                  uint64_t input_end)
      : state_(state), device_(device), piece_(piece), block_(block), input_end_(input_end) {}

  // `room` is the working room, `largest` the widest window the held bytes
  // may need; both are rounded up to whole pages.
  bool Allocate(uint64_t room, uint64_t largest) {
    room_ = RoundToPages(room);
    return memory_.Create(RoundToPages(std::max(room, largest)), room_) &&
           ResetPlanes(memory_.capacity());
  }

  uint64_t capacity() const { return memory_.capacity(); }
  uint64_t start() const { return start_; }
  uint64_t end() const { return end_; }
  bool at_eof() const { return eof_; }
  uint64_t peak() const { return peak_; }
  const uint8_t* At(uint64_t offset) const { return memory_.data() + (offset - origin_); }
  // Byte `offset` of each block head, for a byte search: slot
  // (position / block) % head_slots() holds the byte of the held block at
  // that position, zero past the input's end. Only the offsets asked for
  // with KeepBytesAt before the first read are kept.
  const uint8_t* BytesAt(uint64_t offset) const { return planes_[offset]; }
  void KeepBytesAt(uint64_t offset) {
    if (offset < kHeadBytes &&
        std::find(kept_offsets_.begin(), kept_offsets_.end(), offset) == kept_offsets_.end())
      kept_offsets_.push_back(offset);
  }
  // Bit i set: byte i of each block head is kept.
  uint32_t kept_offsets() const {
    uint32_t mask = 0;
    for (uint64_t offset : kept_offsets_) mask |= 1u << offset;
    return mask;
  }
  uint64_t head_slots() const { return head_slots_; }
  // The first kHeadBytes bytes of the held block at `offset`, zero past the
  // held bytes; `spare` holds them when they run past those.
  const uint8_t* HeadAt(uint64_t offset, uint8_t* spare) const {
    if (offset + kHeadBytes <= end_) return At(offset);
    std::memset(spare, 0, kHeadBytes);
    if (offset < end_) std::memcpy(spare, At(offset), end_ - offset);
    return spare;
  }
  uint64_t HeadSlot(uint64_t offset) const { return (offset / block_) % head_slots_; }

  // Drops the bytes before `offset`. The held bytes move to the buffer's
  // front when they are no more than a look-behind, so that a scan without
  // long windows keeps reading into the same stretch of memory, and when
  // less than `coming` bytes of working room is left after them and they are
  // no more than a look-behind and a piece: moved now, between chunks, they
  // are few; moved during the next chunk, that chunk would move with them.
  void DiscardBefore(uint64_t offset, uint64_t coming) {
    start_ = std::max(start_, std::min(offset, end_));
    const uint64_t held = end_ - start_;
    if (held <= kLookBehind || (end_ - origin_ + coming > room_ && held <= kLookBehind + piece_))
      MoveToFront();
  }

  // Reads whole pieces until `target` is held or the input ends.
  void FillTo(uint64_t target) {
    while (end_ < target && !eof_) {
      uint64_t piece = piece_;
      if (input_end_ && end_ + piece > input_end_) piece = input_end_ - end_;
      if (piece == 0) {
        eof_ = true;
        break;
      }
      // Past twice the working room, held bytes that fit the room move to
      // the front; past the buffer's end, whatever is held does.
      const uint64_t needed = end_ + piece - start_;
      if (end_ + piece - origin_ > 2 * room_ && needed <= room_) {
        MoveToFront();
      } else if (end_ + piece - origin_ > memory_.capacity()) {
        if (needed > memory_.capacity()) {
          if (!get_mode(state_, kModeQuiet))
            std::fprintf(stderr, "cannot widen the look-ahead to %" PRIu64 " bytes\n", needed);
          break;
        }
        MoveToFront();
      }
      uint64_t got = ReadPiece(piece);
      end_ += got;
      peak_ = std::max(peak_, end_ - start_);
      if (got < piece) eof_ = true;
    }
  }

 private:
  // The head bytes of each slice are kept right after it arrives.
  uint64_t ReadPiece(uint64_t piece) {
    uint64_t done = 0;
    while (done < piece) {
      uint64_t want = std::min(kReadSlice, piece - done);
      uint8_t* into = memory_.data() + (end_ + done - origin_);
      uint64_t got = read_from_disk(state_, device_, end_ + done, into, want);
      KeepHeadBytes(end_ + done, into, got);
      done += got;
      if (got < want) break;
    }
    return done;
  }

  static uint64_t RoundToPages(uint64_t bytes) {
    constexpr uint64_t kGranule = 64 * 1024;
    return (bytes + kGranule - 1) / kGranule * kGranule;
  }

  void MoveToFront() {
    std::memmove(memory_.data(), At(start_), end_ - start_);
    origin_ = start_;
  }

  // Zeroed tables for a buffer of `capacity` bytes, populated at once: they
  // are rewritten at every read, so a fault per page would cost more.
  bool ResetPlanes(uint64_t capacity) {
    const uint64_t slots = capacity / block_ + 2;
    const uint64_t bytes = RoundToPages(slots * std::max<size_t>(kept_offsets_.size(), 1));
    if (!tables_.Create(bytes, bytes)) return false;
    head_slots_ = slots;
    uint8_t* next = tables_.data();
    for (uint64_t offset : kept_offsets_) {
      planes_[offset] = next;
      next += slots;
    }
    return true;
  }

  // The bytes just read are still in the processor's cache: their heads are
  // spread over the tables now, and the header passes then search the small
  // tables instead of every block.
  void KeepHeadBytes(uint64_t offset, const uint8_t* data, uint64_t length) {
    const uint64_t end = offset + length;
    uint64_t pos = (offset + block_ - 1) / block_ * block_;
    uint64_t slot = (pos / block_) % head_slots_;
    const uint32_t kept = kept_offsets();
    uint64_t whole = pos + kHeadBytes <= end ? (end - pos - kHeadBytes) / block_ + 1 : 0;
    while (whole > 0) {
      const uint64_t run = std::min(whole, head_slots_ - slot);  // up to the tables' end
      SpreadHeadsAt(slot, data + (pos - offset), run, kept);
      pos += run * block_;
      whole -= run;
      slot = (slot + run) % head_slots_;
    }
    if (pos < end) {
      uint8_t head[kHeadBytes] = {};
      std::memcpy(head, data + (pos - offset), end - pos);
      SpreadHeadsAt(slot, head, 1, kept);
    }
  }

  // The heads of `count` blocks from `first` into the kept tables from `slot`.
  void SpreadHeadsAt(uint64_t slot, const uint8_t* first, uint64_t count, uint32_t kept) {
    uint8_t* planes[kHeadBytes] = {};
    for (uint64_t k : kept_offsets_) planes[k] = planes_[k] + slot;
    carving::SpreadHeads(first, block_, count, kept, planes);
  }

  ScanState* state_;
  InputDevice* device_;
  uint64_t piece_;
  uint64_t block_;
  uint64_t input_end_;  // 0 when unknown
  ScanMemory memory_;
  uint64_t room_ = 0;
  uint64_t head_slots_ = 0;
  ScanMemory tables_;
  std::vector<uint64_t> kept_offsets_;
  uint8_t* planes_[kHeadBytes] = {};
  uint64_t origin_ = 0;  // input offset held at the buffer's first byte
  uint64_t start_ = 0;
  uint64_t end_ = 0;
  uint64_t peak_ = 0;
  bool eof_ = false;
};

// What a type's header search compares, set up once per run: the bytes the
// quick search looks for first, every header as a block-head pattern, and
// the skip tables of the other headers for the search at every byte.
struct QuickKeys {
  KeyByte key;
  KeyByte filter;  // another exact byte of the header, in a kept table
  TypeHeaders headers;
  bool fits = false;  // every header fits in a block head: the patterns are set
  HeadPattern patterns[1 + kMaxOtherHeaders];
  uint64_t pattern_ends[1 + kMaxOtherHeaders] = {};  // in a block head, the shift included
  int32_t other_tables[kMaxOtherHeaders][256] = {};

  QuickKeys(const SearchSpec& spec, const KeyByte& key_byte, uint8_t wildcard)
      : key(key_byte), headers(spec) {
    fits = FitsInBlockHead(spec, HeadPattern::kBytes);
    for (int h = 0; h < headers.count; ++h) {
      const HeaderBytes& header = headers.list[h];
      pattern_ends[h] = headers.shift + header.size;
      if (fits)
        patterns[h] = HeadPattern(header.data, header.size, headers.shift, headers.case_sensitive,
                                  h == 0 ? &wildcard : nullptr);
      if (h > 0)
        init_bm_table(header.data, other_tables[h - 1], static_cast<int32_t>(header.size),
                      spec.case_sensitive, 0, wildcard);
    }
  }

  // True when one of the headers matches the block head `head` of the block
  // at `at` and lies wholly in the bytes held up to `held_end`.
  bool MatchAt(const uint8_t* head, uint64_t at, uint64_t held_end) const {
    for (int h = 0; h < headers.count; ++h)
      if (patterns[h].Matches(head) && at + pattern_ends[h] <= held_end) return true;
    return false;
  }
};

class StreamScan {
 public:
  StreamScan(ScanState* state, InputDevice* device)
      : state_(state),
        chunk_(ChunkBytes(state)),
        buffer_(state, device, kReadSlice, static_cast<uint64_t>(state->block), state->total_size),
        cursor_(static_cast<size_t>(state->spec_count), 0) {}

  bool Allocate() {
    uint64_t widest = chunk_;
    for (int i = 0; i < state_->spec_count; ++i) {
      const SearchSpec& spec = state_->search_spec[i];
      widest = std::max(widest, WindowBytes(state_, spec));
      // A header that does not fit in a block head has no key byte: its
      // pass compares it in the look-ahead at every block.
      const KeyByte key = FitsInBlockHead(spec, LookAheadBuffer::kHeadBytes)
                              ? ChooseKeyByte(spec, state_->wildcard)
                              : KeyByte();
      if (key.count > 0) buffer_.KeepBytesAt(key.offset);
      keys_.emplace_back(spec, key, state_->wildcard);
    }
    // A second byte of a header whose table other types keep anyway rules
    // out most candidates before their heads are fetched.
    for (int i = 0; i < state_->spec_count; ++i) {
      QuickKeys& keys = keys_[static_cast<size_t>(i)];
      if (keys.key.count > 0)
        keys.filter = ChooseKeyByte(state_->search_spec[i], state_->wildcard,
                                    buffer_.kept_offsets() & ~(1u << keys.key.offset));
    }
    // Look-behind, the chunk, the widest window from a hit in the chunk, and
    // room to spare for the piece a read may overshoot it by.
    capacity_ = kLookBehind + 2 * chunk_ + widest;
    // Room for a few chunks of look-ahead: where files run past chunk ends
    // one after another (a card full of media), the held bytes then move to
    // the front every few chunks instead of at every one.
    uint64_t initial = kLookBehind + 4 * chunk_;
    // A small input never needs more than itself.
    if (state_->total_size) {
      capacity_ = std::min(capacity_, state_->total_size + 1);
      initial = std::min(initial, capacity_);
    }
    return buffer_.Allocate(initial, capacity_);
  }
  uint64_t capacity() const { return buffer_.capacity() ? buffer_.capacity() : capacity_; }

  void Run() {
    uint64_t chunk_start = 0;
    for (;;) {
      buffer_.FillTo(chunk_start + chunk_);
      if (buffer_.end() <= chunk_start) break;
      uint64_t chunk_end = std::min(chunk_start + chunk_, buffer_.end());
      search_chunk(chunk_start, chunk_end);
      if (state_->stopped) break;
      chunk_start = chunk_end;
      if (!get_mode(state_, kModeQuiet) && Call(chunk_start)) break;
      buffer_.DiscardBefore(chunk_start > kLookBehind ? chunk_start - kLookBehind : 0,
                            chunk_ + kReadSlice);
    }
    state_->peak_buffer = std::max(state_->peak_buffer, buffer_.peak());
  }

 private:
  // Progress call without a file; true when the callback stops the run.
  bool Call(uint64_t position) {
    if (state_->callback &&
        state_->callback(state_->total_size, position, nullptr, state_->user_data) == kScanStop)
      state_->stopped = true;
    return state_->stopped;
  }

  // One chunk: each type in registration order, with a poll before its pass
  // and before each header search. A type's search resumes where it stopped,
  // which may be past this chunk when a file it found runs on.
  void search_chunk(uint64_t chunk_start, uint64_t chunk_end) {
    for (int t = 0; t < state_->spec_count; ++t) {
      if (Call(chunk_start)) return;
      SearchSpec* spec = &state_->search_spec[t];
      uint64_t& cursor = cursor_[static_cast<size_t>(t)];
      cursor = std::max(cursor, chunk_start);
      for (;;) {
        spec->written = 0;
        spec->comment.clear();
        if (cursor >= chunk_end) break;
        if (Call(chunk_start)) return;
        uint64_t hit = 0;
        if (!FindHeader(*spec, keys_[static_cast<size_t>(t)], cursor, chunk_end, &hit)) {
          cursor = chunk_end;
          break;
        }
        cursor = ExtractAt(spec, hit);
      }
    }
  }

  // Compares the type's headers at a held offset (any offset, block start or
  // not). No other header holds the wildcard byte.
  bool HeaderAt(const SearchSpec& spec, const TypeHeaders& headers, uint64_t offset) {
    for (int h = 0; h < headers.count; ++h) {
      const HeaderBytes& header = headers.list[h];
      uint64_t header_end = offset + header.size;
      if (header_end > buffer_.end()) buffer_.FillTo(header_end);
      if (header_end > buffer_.end()) continue;
      if (memwildcardcmp(header.data, buffer_.At(offset), header.size, spec.case_sensitive,
                         state_->wildcard) == 0)
        return true;
    }
    return false;
  }

  // Quick mode: compares the headers at every block start in [pos,
  // chunk_end), by way of the tables of kept head bytes where the headers
  // have an exact byte, which stay in the processor's cache.
  bool FindHeaderAtBlocks(const SearchSpec& spec, const QuickKeys& keys, uint64_t pos,
                          uint64_t chunk_end, uint64_t* hit) {
    uint64_t block = static_cast<uint64_t>(state_->block);
    // QuickTime types compare 4 bytes into the block (extract_mov.h).
    const uint64_t shift = quick_header_shift(spec);
    if (!keys.fits) {
      for (; pos < chunk_end; pos += block) {
        if (HeaderAt(spec, keys.headers, pos + shift)) return *hit = pos + shift, true;
      }
      return false;
    }
    if (keys.key.count > 0) return FindByKeyByte(keys, shift, pos, chunk_end, hit);
    uint8_t spare[LookAheadBuffer::kHeadBytes];
    for (; pos < chunk_end; pos += block) {
      if (keys.MatchAt(buffer_.HeadAt(pos, spare), pos, buffer_.end()))
        return *hit = pos + shift, true;
    }
    return false;
  }

  // Quick mode for headers with a byte that compares exactly: a byte search
  // over that byte of every block head finds the few candidates to compare.
  // A run of blocks that all hold the byte there (space filled with it) is
  // walked without restarting the byte search. The filter, when it has a
  // value, is another exact byte of the headers, checked in its own table
  // first. The hit is at the shift.
  bool FindByKeyByte(const QuickKeys& keys, uint64_t shift, uint64_t pos, uint64_t chunk_end,
                     uint64_t* hit) {
    const KeyByte& key = keys.key;
    const KeyByte& filter = keys.filter;
    const uint64_t block = static_cast<uint64_t>(state_->block);
    const uint64_t slots = buffer_.head_slots();
    uint64_t slot = buffer_.HeadSlot(pos);
    uint64_t count = (chunk_end - pos + block - 1) / block;
    while (count > 0) {
      uint64_t run = std::min(count, slots - slot);  // slots up to the table's end
      const uint8_t* bytes = buffer_.BytesAt(key.offset) + slot;
      const uint8_t* others = filter.count > 0 ? buffer_.BytesAt(filter.offset) + slot : nullptr;
      for (uint64_t i = key.Next(bytes, 0, run); i < run; i = key.Next(bytes, i, run)) {
        for (; i < run && key.Holds(bytes[i]); ++i) {
          if (others && !filter.Holds(others[i])) continue;
          uint64_t at = pos + i * block;
          uint8_t spare[LookAheadBuffer::kHeadBytes];
          if (keys.MatchAt(buffer_.HeadAt(at, spare), at, buffer_.end()))
            return *hit = at + shift, true;
        }
      }
      pos += run * block;
      count -= run;
      slot = (slot + run) % slots;
    }
    return false;
  }

  // First header hit in [from, chunk_end); in quick mode only at block starts.
  bool FindHeader(const SearchSpec& spec, const QuickKeys& keys, uint64_t from,
                  uint64_t chunk_end, uint64_t* hit) {
    if (get_mode(state_, kModeQuick)) {
      uint64_t block = static_cast<uint64_t>(state_->block);
      return FindHeaderAtBlocks(spec, keys, (from + block - 1) / block * block, chunk_end, hit);
    }
    // A header that starts in this chunk may end in the next one.
    const TypeHeaders& headers = keys.headers;
    uint64_t needed = chunk_end + headers.LongestSize() - 1;
    if (needed > buffer_.end()) buffer_.FillTo(needed);
    bool found = false;
    for (int h = 0; h < headers.count; ++h) {
      const HeaderBytes& header = headers.list[h];
      uint64_t haystack_end = std::min(chunk_end + header.size - 1, buffer_.end());
      // Only a match before the earliest one so far counts.
      if (found) haystack_end = std::min(haystack_end, *hit + header.size - 1);
      if (haystack_end <= from) continue;
      const uint8_t* haystack = buffer_.At(from);
      const int32_t* table = h == 0 ? spec.header_table : keys.other_tables[h - 1];
      const uint8_t* match = bm_search(header.data, header.size, haystack, haystack_end - from,
                                       table, spec.case_sensitive, 1, state_->wildcard);
      if (!match) continue;
      *hit = from + static_cast<uint64_t>(match - haystack);
      found = true;
    }
    return found && *hit < chunk_end;
  }

  // Runs the type's extractor on the hit, widening its window while it asks
  // for more bytes; returns where the type's search goes on.
  uint64_t ExtractAt(SearchSpec* spec, uint64_t hit) {
    uint64_t window_end = hit + WindowBytes(state_, *spec);
    if (state_->total_size) window_end = std::min(window_end, state_->total_size);
    for (;;) {
      uint64_t available = std::min(buffer_.end(), window_end);
      bool final_window = available >= window_end || buffer_.at_eof();
      uint64_t start = std::max(buffer_.start(), hit > kLookBehind ? hit - kLookBehind : 0);
      const uint8_t* base = buffer_.At(start);
      state_->final_window = final_window;
      const uint8_t* next =
          extract_file(state_, hit - start, buffer_.At(hit), available - hit, spec, start);
      state_->final_window = false;
      if (next) {
        uintptr_t from_base = reinterpret_cast<uintptr_t>(next) - reinterpret_cast<uintptr_t>(base);
        uint64_t offset = next >= base ? start + from_base : 0;
        return std::max(offset, hit + 1);
      }
      if (final_window) return hit + static_cast<uint64_t>(spec->header_len);
      uint64_t grow = std::max(kReadSlice, available - hit);
      uint64_t held = buffer_.end();
      buffer_.FillTo(std::min(window_end, available + grow));
      if (buffer_.end() == held) return hit + static_cast<uint64_t>(spec->header_len);
    }
  }

  ScanState* state_;
  uint64_t chunk_;
  uint64_t capacity_ = 0;
  LookAheadBuffer buffer_;
  std::vector<uint64_t> cursor_;  // per type: input offset where its search goes on
  std::vector<QuickKeys> keys_;   // per type
};

bool SplitTypeList(const std::string& list, std::vector<std::string>* names, std::string* error) {
  size_t begin = 0;
  for (;;) {
    size_t comma = list.find(',', begin);
    std::string name = list.substr(begin, comma == std::string::npos ? std::string::npos
                                                                     : comma - begin);
    if (!is_known_type(name.c_str())) {
      *error = "unknown file type \"" + name + "\"";
      return false;
    }
    names->push_back(name);
    if (comma == std::string::npos) return true;
    begin = comma + 1;
  }
}

}  // namespace

int initialize_state(ScanState* state) {
  state->mode = 0;
  state->spec_count = 0;
  state->chunk = 4;
  state->files_found = 0;
  state->block = 512;
  state->skip = 0;
  state->wildcard = '?';
  return 0;
}

bool process_command_line(int argc, const char* const* argv, ScanState* state,
                          std::vector<std::string>* inputs, std::string* error) {
  static const char kKnownLetters[] = "o:b:c:t:s:i:k:hqmQTadvVw";
  std::vector<std::string> type_names;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg) continue;
    if (options_done || arg[0] != '-' || arg[1] == '\0') {
      inputs->push_back(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      options_done = true;
      continue;
    }
    for (const char* letter = arg + 1; *letter; ++letter) {
      char c = *letter;
      if (c == 't' || c == 'i') {
        const char* value = letter[1] ? letter + 1 : (i + 1 < argc ? argv[++i] : nullptr);
        if (!value) {
          *error = std::string("option -") + c + " needs a value";
          return false;
        }
        if (c == 'i')
          inputs->push_back(value);
        else if (!SplitTypeList(value, &type_names, error))
          return false;
        break;
      }
      if (c == 'q') {
        set_mode(state, kModeQuick);
      } else if (c == 'v') {
        set_mode(state, kModeVerbose);
      } else if (c == 'Q') {
        set_mode(state, kModeQuiet);
      } else if (c != ':' && std::strchr(kKnownLetters, c)) {
        *error = std::string("option -") + c + " is not supported by this engine";
        return false;
      } else {
        *error = std::string("unknown option -") + c;
        return false;
      }
    }
  }
  // Only a command line that is valid as a whole registers types (and so
  // creates type folders).
  for (const std::string& name : type_names) set_search_def(state, name.c_str(), 0);
  return true;
}

namespace {

// After a read error: a vanished input ends the reading (the caller sees the
// input's end); any other error is one bad area, read around sector by sector.
bool InputVanished(ScanState* state, InputDevice* device, uint64_t offset, int reason) {
  if (state->input_gone) return true;
  if (!device->Vanished()) return false;
  state->input_gone = true;
  std::fprintf(stderr, "the input went away at offset %" PRIu64 " (%s); the scan ends there\n",
               offset, std::strerror(reason));
  return true;
}

}  // namespace

uint64_t read_from_disk(ScanState* state, InputDevice* device, uint64_t offset, uint8_t* buffer,
                        uint64_t size) {
  if (state->input_gone) return 0;
  uint64_t done = 0;
  while (done < size) {
    int64_t got = device->ReadAt(offset + done, buffer + done, size - done);
    if (got > 0) {
      done += static_cast<uint64_t>(got);
      state->bytes_read += static_cast<uint64_t>(got);
      continue;
    }
    if (got == 0) return done;
    if (InputVanished(state, device, offset + done, errno)) return done;
    break;  // a read error: go on sector by sector
  }
  uint64_t sector = device->SectorSize() ? device->SectorSize() : 512;
  while (done < size) {
    uint64_t pos = offset + done;
    uint64_t length = std::min(sector - pos % sector, size - done);
    int64_t got = device->ReadAt(pos, buffer + done, length);
    if (got == 0) return done;
    if (got > 0) {
      done += static_cast<uint64_t>(got);
      state->bytes_read += static_cast<uint64_t>(got);
      continue;
    }
    int reason = errno;
    if (InputVanished(state, device, pos, reason)) return done;
    std::memset(buffer + done, 0, length);
    RecordUnreadable(state, pos, pos + length);
    ++state->unreadable_sectors;
    if (!get_mode(state, kModeQuiet))
      std::fprintf(stderr, "unreadable sector at offset %" PRIu64 " (%s), skipped\n", pos,
                   std::strerror(reason));
    done += length;
  }
  return done;
}

bool search_stream(ScanState* state, InputDevice* device, std::string* error) {
  state->total_size = device->Size();
  state->searched = ScanState::SearchedTo();
  StreamScan scan(state, device);
  if (!scan.Allocate()) {
    char text[96];
    std::snprintf(text, sizeof text, "out of memory: %" PRIu64 " bytes for the scan buffer",
                  scan.capacity());
    if (error) *error = text;
    return false;
  }
  scan.Run();
  if (!get_mode(state, kModeQuiet)) std::fprintf(stderr, "|\n");
  return true;
}

bool process_file(ScanState* state, std::string* error) {
  state->input_unopened = true;
  char* resolved = realpath(state->input_file.c_str(), nullptr);
  if (!resolved) {
    *error = state->input_file + ": " + std::strerror(errno);
    return false;
  }
  std::string path(resolved);
  free(resolved);
  bool quiet = get_mode(state, kModeQuiet) != 0;
  auto device = carving::FileDevice::Open(path, !quiet, error);
  if (!device) return false;
  state->input_unopened = false;
  if (!quiet) std::fprintf(stderr, "Processing: %s\n|", path.c_str());
  return search_stream(state, device.get(), error);
}

namespace {

std::unique_ptr<ScanState> NewRun(int argc, const char* const* argv, sPodDir* partition_folder,
                                  ScanProgressCallback callback, void* user_data,
                                  std::vector<std::string>* inputs, std::string* error) {
  std::unique_ptr<ScanState> state(new (std::nothrow) ScanState());
  if (!state) {
    *error = "out of memory for the scan state";
    return nullptr;
  }
  if (!partition_folder) {
    *error = "no partition folder to report into";
    return nullptr;
  }
  initialize_state(state.get());
  state->partition_folder = partition_folder;
  state->callback = callback;
  state->user_data = user_data;
  if (!process_command_line(argc, argv, state.get(), inputs, error)) return nullptr;
  if (state->spec_count == 0) set_search_def(state.get(), "all", 0);
  return state;
}

// What a run that went through its input tells its caller: a vanished input,
// or an input of which not one byte could be read (isolated bad sectors in a
// readable input are skipped and the run counts as normal).
int InputResult(const ScanState& state, std::string* reason) {
  if (state.input_gone) {
    *reason = state.input_file + ": the input went away during the scan";
    return kSearchInputGone;
  }
  if (state.bytes_read == 0 && state.unreadable_sectors > 0) {
    *reason = state.input_file + ": no byte of the input could be read";
    return kSearchInputUnreadable;
  }
  return 0;
}

void FillSummary(const ScanState& state, ScanSummary* summary) {
  if (!summary) return;
  summary->total_size = state.total_size;
  summary->bytes_read = state.bytes_read;
  summary->unreadable_sectors = state.unreadable_sectors;
  summary->peak_buffer = state.peak_buffer;
  summary->files_found = state.files_found;
  summary->stopped = state.stopped;
  summary->input_gone = state.input_gone;
}

// Removes the type folders a failed run made after `last_before`, the
// partition's last child when the run began.
void RemoveFoldersAfter(sPodDir* partition, sPodDir* last_before) {
  sPodDir* folder = last_before ? last_before->next : partition->first_child;
  while (folder) {
    sPodDir* next = folder->next;
    delete folder;
    folder = next;
  }
  if (last_before)
    last_before->next = nullptr;
  else
    partition->first_child = nullptr;
  partition->last_child = last_before;
}

int Fail(const std::string& reason, std::string* error, int result = kSearchFailed) {
  std::fprintf(stderr, "search: %s\n", reason.c_str());
  if (error) *error = reason;
  return result;
}

}  // namespace

int search(int argc, const char* const* argv, sPodDir* partition_folder,
           ScanProgressCallback callback, void* user_data, std::string* error) {
  std::string reason;
  std::vector<std::string> inputs;
  sPodDir* last_before = partition_folder ? partition_folder->last_child : nullptr;
  auto state = NewRun(argc, argv, partition_folder, callback, user_data, &inputs, &reason);
  if (!state) return Fail(reason, error);
  if (inputs.empty()) {
    RemoveFoldersAfter(partition_folder, last_before);
    return Fail("no input to scan", error);
  }
  if (inputs.size() > 1) set_mode(state.get(), kModeMultipleInputs);
  for (const std::string& input : inputs) {
    state->input_file = input;
    if (!process_file(state.get(), &reason)) {
      if (state->files_found == 0) RemoveFoldersAfter(partition_folder, last_before);
      return Fail(reason, error, state->input_unopened ? kSearchInputUnreadable : kSearchFailed);
    }
    if (int result = InputResult(*state, &reason)) return Fail(reason, error, result);
    if (state->stopped) break;
  }
  return 0;
}

int search_device(int argc, const char* const* argv, InputDevice* device,
                  sPodDir* partition_folder, ScanProgressCallback callback, void* user_data,
                  std::string* error, ScanSummary* summary) {
  std::string reason;
  std::vector<std::string> inputs;
  auto state = NewRun(argc, argv, partition_folder, callback, user_data, &inputs, &reason);
  if (!state) return Fail(reason, error);
  if (!search_stream(state.get(), device, &reason)) return Fail(reason, error);
  FillSummary(*state, summary);
  if (int result = InputResult(*state, &reason)) return Fail(reason, error, result);
  return 0;
}
