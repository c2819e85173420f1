// 64 bytes are tested per step: the places of FF and of D9 become two bit
// masks, and a pair is an FF whose next bit in the D9 mask is set. The
// widest vector instructions the processor has are chosen once.
#include "carving/jpeg_end.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace carving {
namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kEoi = 0xD9;

using Search = bool (*)(const uint8_t* jpeg, uint64_t from, uint64_t limit, uint64_t* eoi);

// Used as the reference search and for the tail of each vector search. A pair is tested at every
// start below limit - 1, so both its bytes lie below limit; e.g. limit 10 tests starts 0 to 8.
bool FindByteByByte(const uint8_t* jpeg, uint64_t pos, uint64_t limit, uint64_t* eoi) {
  for (; pos + 1 < limit; ++pos) {
    if (jpeg[pos] == kMarker && jpeg[pos + 1] == kEoi) {
      *eoi = pos;
      return true;
    }
  }
  return false;
}

// The first pair of the 64 bytes at `pos`, given where FF and D9 lie in them
// and the byte after them.
bool PairIn(uint64_t ff_at, uint64_t d9_at, uint8_t next, uint64_t pos, uint64_t* eoi) {
  // Bit 63 stands for the last of the 64 bytes, whose D9 would be the byte after the block, which
  // neither mask covers.
  const uint64_t next_is_d9 = next == kEoi ? uint64_t{1} << 63 : 0;
  // Shifting the D9 mask right by one lines bit i up with byte i + 1. So bit i is set where byte i
  // is FF and byte i + 1 is D9; e.g. FF at 5 and D9 at 6 set bit 5, and the lowest set bit gives
  // the first pair.
  const uint64_t pairs = ff_at & ((d9_at >> 1) | next_is_d9);
  if (!pairs) return false;
  *eoi = pos + static_cast<uint64_t>(__builtin_ctzll(pairs));
  return true;
}

#if defined(__SSE2__)
#define GF_JPEG_SSE2 1
bool FindSse2(const uint8_t* jpeg, uint64_t from, uint64_t limit, uint64_t* eoi) {
  const __m128i ff = _mm_set1_epi8(static_cast<char>(kMarker));
  const __m128i d9 = _mm_set1_epi8(static_cast<char>(kEoi));
  uint64_t pos = from;
  // Each step needs 65 bytes below limit, the 64 tested and the one after them read as jpeg[pos +
  // 64]; fewer are left to the byte loop.
  for (; pos + 65 <= limit; pos += 64) {
    uint64_t ff_at = 0, d9_at = 0;
    for (int part = 0; part < 4; ++part) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(jpeg + pos + 16 * part));
      // Each 16-byte part gives a 16-bit mask, cast to uint16_t before widening so that no sign
      // bits spread, then shifted into the part's place.
      ff_at |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, ff)))}
               << (16 * part);
      d9_at |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, d9)))}
               << (16 * part);
    }
    if (PairIn(ff_at, d9_at, jpeg[pos + 64], pos, eoi)) return true;
  }
  return FindByteByByte(jpeg, pos, limit, eoi);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define GF_JPEG_WIDE 1
__attribute__((target("avx2"))) bool FindAvx2(const uint8_t* jpeg, uint64_t from, uint64_t limit,
                                              uint64_t* eoi) {
  const __m256i ff = _mm256_set1_epi8(static_cast<char>(kMarker));
  const __m256i d9 = _mm256_set1_epi8(static_cast<char>(kEoi));
  uint64_t pos = from;
  for (; pos + 65 <= limit; pos += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(jpeg + pos));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(jpeg + pos + 32));
    // Each movemask is cast to uint32_t so that the sign of its int result cannot fill the upper
    // 32 bits.
    const uint64_t ff_at =
        uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, ff)))} |
        uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, ff)))} << 32;
    const uint64_t d9_at =
        uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, d9)))} |
        uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, d9)))} << 32;
    if (PairIn(ff_at, d9_at, jpeg[pos + 64], pos, eoi)) return true;
  }
  return FindByteByByte(jpeg, pos, limit, eoi);
}

__attribute__((target("avx512bw"))) bool FindAvx512(const uint8_t* jpeg, uint64_t from,
                                                    uint64_t limit, uint64_t* eoi) {
  const __m512i ff = _mm512_set1_epi8(static_cast<char>(kMarker));
  const __m512i d9 = _mm512_set1_epi8(static_cast<char>(kEoi));
  uint64_t pos = from;
  for (; pos + 65 <= limit; pos += 64) {
    // The 512-bit compares give the 64-bit masks directly.
    const __m512i bytes = _mm512_loadu_si512(jpeg + pos);
    if (PairIn(_mm512_cmpeq_epi8_mask(bytes, ff), _mm512_cmpeq_epi8_mask(bytes, d9),
               jpeg[pos + 64], pos, eoi))
      return true;
  }
  return FindByteByByte(jpeg, pos, limit, eoi);
}
#endif

// The list is widest first, so the first entry this processor runs is taken.
Search ChooseSearch() {
  for (const JpegEndSearch& search : jpeg_end_searches())
    if (search.runs_here) return search.find;
  return FindByteByByte;
}

}  // namespace

std::vector<JpegEndSearch> jpeg_end_searches() {
  std::vector<JpegEndSearch> searches;
#if defined(GF_JPEG_WIDE)
  // This sets up the processor data that __builtin_cpu_supports reads below.
  __builtin_cpu_init();
  searches.push_back({"avx512bw", FindAvx512, __builtin_cpu_supports("avx512bw") != 0});
  searches.push_back({"avx2", FindAvx2, __builtin_cpu_supports("avx2") != 0});
#endif
#if defined(GF_JPEG_SSE2)
  // A build with SSE2 enabled runs only where SSE2 is present, so this entry needs no check.
  searches.push_back({"sse2", FindSse2, true});
#endif
  searches.push_back({"bytes", FindByteByByte, true});
  return searches;
}

bool find_jpeg_end(const uint8_t* jpeg, uint64_t from, uint64_t limit, uint64_t* eoi) {
  // As a function-local static this is chosen once, on the first call, and C++ runs that
  // initialisation once even when first calls come from several threads.
  static const Search search = ChooseSearch();
  return search(jpeg, from, limit, eoi);
}

}  // namespace carving
