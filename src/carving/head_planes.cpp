// Sixteen heads at a time form a 16 x 16 byte matrix; transposed in vector
// registers, its rows are sixteen bytes of each plane, stored at once. One
// block at a time, every kept byte cost a load and a store of its own, and
// that loop ran for every block of the input.
#include "carving/head_planes.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace carving {
namespace {

constexpr uint64_t kGroup = 16;

#if defined(__SSE2__)
constexpr int BitReversed(int i) {
  return ((i & 1) << 3) | ((i & 2) << 1) | ((i & 4) >> 1) | ((i & 8) >> 3);
}

// One interleaving step: registers 2i and 2i+1 of `in` go to i (low halves)
// and i + 8 (high halves) of `out`.
inline void InterleavePairs(const __m128i in[kGroup], __m128i out[kGroup]) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    out[i] = _mm_unpacklo_epi8(in[2 * i], in[2 * i + 1]);
    out[i + 8] = _mm_unpackhi_epi8(in[2 * i], in[2 * i + 1]);
  }
}

// Four steps move a byte at (register r, position p) to (register reverse(p),
// position reverse(r)), reverse being the 4-bit reversal: loading head j into
// register reverse(j) leaves byte k of head j in register reverse(k) at
// position j.
void TransposeGroup(const uint8_t* first, uint64_t stride, uint32_t kept,
                    uint8_t* const planes[kPlaneHeadBytes], uint64_t at) {
  __m128i a[kGroup], b[kGroup];
#pragma GCC unroll 16
  for (int j = 0; j < static_cast<int>(kGroup); ++j)
    a[BitReversed(j)] = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(first + static_cast<uint64_t>(j) * stride));
  InterleavePairs(a, b);
  InterleavePairs(b, a);
  InterleavePairs(a, b);
  InterleavePairs(b, a);
#pragma GCC unroll 16
  for (int k = 0; k < static_cast<int>(kPlaneHeadBytes); ++k)
    if (kept & (1u << k))
      _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[k] + at), a[BitReversed(k)]);
}
#endif

}  // namespace

void SpreadHeadsByteByByte(const uint8_t* first, uint64_t stride, uint64_t count, uint32_t kept,
                           uint8_t* const planes[kPlaneHeadBytes]) {
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t head[kPlaneHeadBytes];
    std::memcpy(head, first + i * stride, kPlaneHeadBytes);
    for (uint32_t left = kept; left; left &= left - 1) {
      const int k = __builtin_ctz(left);
      planes[k][i] = head[k];
    }
  }
}

void SpreadHeads(const uint8_t* first, uint64_t stride, uint64_t count, uint32_t kept,
                 uint8_t* const planes[kPlaneHeadBytes]) {
  uint64_t i = 0;
#if defined(__SSE2__)
  for (; i + kGroup <= count; i += kGroup)
    TransposeGroup(first + i * stride, stride, kept, planes, i);
#endif
  if (i == count) return;
  uint8_t* rest[kPlaneHeadBytes] = {};
  for (uint32_t left = kept; left; left &= left - 1) {
    const int k = __builtin_ctz(left);
    rest[k] = planes[k] + i;
  }
  SpreadHeadsByteByByte(first + i * stride, stride, count - i, kept, rest);
}

}  // namespace carving
