// The search for a JPEG's end-of-image marker FF D9, which runs over every
// byte of every picture on the input.
#pragma once

#include <cstdint>
#include <vector>

namespace carving {

// Finds the first FF D9 pair that starts in [from, limit - 1) of `jpeg`
// (both bytes below `limit`); *eoi is the index of its FF. Real cameras leave
// unstuffed FF bytes in their entropy-coded data, so the first pair is taken
// as it is, without walking markers there.
bool find_jpeg_end(const uint8_t* jpeg, uint64_t from, uint64_t limit, uint64_t* eoi);

// Every way of searching this build has, the widest first, with whether this
// processor runs it; find_jpeg_end uses the first one it runs. For tests.
struct JpegEndSearch {
  const char* name;
  bool (*find)(const uint8_t* jpeg, uint64_t from, uint64_t limit, uint64_t* eoi);
  bool runs_here;
};
std::vector<JpegEndSearch> jpeg_end_searches();

}  // namespace carving
