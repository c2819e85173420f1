#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "carving/jpeg_end.h"

namespace {

bool FirstPair(const std::vector<uint8_t>& bytes, uint64_t from, uint64_t limit, uint64_t* eoi) {
  for (uint64_t pos = from; pos + 1 < limit; ++pos) {
    if (bytes[pos] == 0xFF && bytes[pos + 1] == 0xD9) {
      *eoi = pos;
      return true;
    }
  }
  return false;
}

// Every way of searching this processor runs finds what a plain loop finds,
// with pairs across its 64-byte steps, at the limit and just past it. The
// bytes are mostly FF, D9 and their neighbours, so near misses are common.
TEST(JpegEnd, EverySearchAgreesWithAPlainLoop) {
  const uint8_t alphabet[] = {0xFF, 0xD9, 0xD8, 0x00, 0xFE, 0x12};
  std::mt19937 random(11);
  int searches_run = 0;
  for (const carving::JpegEndSearch& search : carving::jpeg_end_searches()) {
    if (!search.runs_here) continue;
    ++searches_run;
    for (int round = 0; round < 3000; ++round) {
      std::vector<uint8_t> bytes(1 + random() % 400);
      // Sparse pairs make most rounds run through many steps first.
      for (uint8_t& byte : bytes) byte = random() % 4 ? 0x12 : alphabet[random() % 6];
      const uint64_t from = random() % bytes.size();
      const uint64_t limit = from + random() % (bytes.size() - from + 1);
      uint64_t expected = 0, found = 0;
      const bool has = FirstPair(bytes, from, limit, &expected);
      ASSERT_EQ(search.find(bytes.data(), from, limit, &found), has)
          << search.name << " round " << round;
      if (has) {
        ASSERT_EQ(found, expected) << search.name << " round " << round;
      }
    }
  }
  EXPECT_GE(searches_run, 2);  // a vector search and the plain one, at least
}

}  // namespace
