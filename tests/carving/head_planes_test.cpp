#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "carving/head_planes.h"

namespace {

using carving::kPlaneHeadBytes;

struct Planes {
  explicit Planes(uint64_t count) : bytes(kPlaneHeadBytes * count, 0xEE) {
    for (uint64_t k = 0; k < kPlaneHeadBytes; ++k) at[k] = bytes.data() + k * count;
  }
  std::vector<uint8_t> bytes;
  uint8_t* at[kPlaneHeadBytes];
};

// The grouped spread keeps exactly the bytes a block-by-block one keeps, for
// any number of blocks (whole groups, a part of one, none), any set of kept
// offsets and block sizes, and writes nothing into planes that are not kept.
TEST(HeadPlanes, GroupedSpreadKeepsWhatABlockByBlockOneKeeps) {
  std::mt19937 random(7);
  const uint64_t strides[] = {16, 17, 512, 520, 4096};
  for (int round = 0; round < 400; ++round) {
    const uint64_t stride = strides[random() % 5];
    const uint64_t count = random() % 70;
    const uint32_t kept = round == 0 ? 0xFFFF : static_cast<uint32_t>(random()) & 0xFFFF;
    std::vector<uint8_t> input(count * stride + kPlaneHeadBytes);
    for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
    Planes grouped(count), expected(count);
    carving::SpreadHeads(input.data(), stride, count, kept, grouped.at);
    carving::SpreadHeadsByteByByte(input.data(), stride, count, kept, expected.at);
    ASSERT_EQ(grouped.bytes, expected.bytes)
        << "stride " << stride << " count " << count << " kept " << kept;
    if (kept & 1) {
      for (uint64_t i = 0; i < count; ++i) ASSERT_EQ(grouped.at[0][i], input[i * stride]);
    }
  }
}

}  // namespace
