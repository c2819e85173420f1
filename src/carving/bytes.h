// Range-checked reads for extractors. Every multi-byte value an extractor
// takes from the disk goes through a ByteSpan, whose checks are written so
// that offset + length cannot overflow: a read that would leave the span
// fails instead of touching memory past it.
#pragma once

#include <cstdint>
#include <cstring>

namespace carving {

class ByteSpan {
 public:
  ByteSpan(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}

  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }

  // True when [offset, offset + length) lies inside the span.
  bool Has(uint64_t offset, uint64_t length) const {
    return length <= size_ && offset <= size_ - length;
  }

  bool U8(uint64_t offset, uint8_t* out) const {
    if (!Has(offset, 1)) return false;
    *out = data_[offset];
    return true;
  }
  bool Le16(uint64_t offset, uint16_t* out) const { return Read(offset, 2, true, out); }
  bool Be16(uint64_t offset, uint16_t* out) const { return Read(offset, 2, false, out); }
  bool Le32(uint64_t offset, uint32_t* out) const { return Read(offset, 4, true, out); }
  bool Be32(uint64_t offset, uint32_t* out) const { return Read(offset, 4, false, out); }
  bool Le64(uint64_t offset, uint64_t* out) const { return Read(offset, 8, true, out); }

  // True when the `length` bytes at `offset` exist and equal `text`.
  bool Equals(uint64_t offset, const void* text, uint64_t length) const {
    return Has(offset, length) && std::memcmp(data_ + offset, text, length) == 0;
  }

 private:
  template <typename T>
  bool Read(uint64_t offset, unsigned width, bool little_endian, T* out) const {
    if (!Has(offset, width)) return false;
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      unsigned shift = little_endian ? 8 * i : 8 * (width - 1 - i);
      value |= static_cast<uint64_t>(data_[offset + i]) << shift;
    }
    *out = static_cast<T>(value);
    return true;
  }

  const uint8_t* data_;
  uint64_t size_;
};

// The classic unchecked readers (flag 1 little-endian, 0 big-endian). Only for
// callers that have already checked the range with ByteSpan::Has.
inline uint16_t htos(const uint8_t* p, int little_endian) {
  return little_endian ? static_cast<uint16_t>(p[0] | p[1] << 8)
                       : static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t htoi(const uint8_t* p, int little_endian) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(p[i]) << (little_endian ? 8 * i : 8 * (3 - i));
  return v;
}
inline uint64_t htoll(const uint8_t* p, int little_endian) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v |= static_cast<uint64_t>(p[i]) << (little_endian ? 8 * i : 8 * (7 - i));
  return v;
}

}  // namespace carving
