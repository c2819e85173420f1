// The quick search keeps the first bytes of every block in small tables, one
// per byte offset ("planes"), so that its header passes search a few
// kilobytes instead of touching every block of the input.
#pragma once

#include <cstdint>

namespace carving {

constexpr uint64_t kPlaneHeadBytes = 16;

// For `count` blocks whose heads start at `first`, `stride` bytes apart,
// stores byte k of block i's head at planes[k][i] for each k whose bit is set
// in `kept`. Every head must have kPlaneHeadBytes readable bytes; the planes
// of kept offsets must have room for `count` bytes.
void SpreadHeads(const uint8_t* first, uint64_t stride, uint64_t count, uint32_t kept,
                 uint8_t* const planes[kPlaneHeadBytes]);

// The same, one block at a time. For tests.
void SpreadHeadsByteByByte(const uint8_t* first, uint64_t stride, uint64_t count, uint32_t kept,
                           uint8_t* const planes[kPlaneHeadBytes]);

}  // namespace carving
