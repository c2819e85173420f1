/*
 * Checks the carver for MPEG-1 system and MPEG-2 program streams, which open with a pack start
 * code and a system header. Real streams must be found with their whole length, whether they end
 * with an end code or with their last whole packet. Helpers count pack start codes so that a
 * stream can be cut short and closed with an end code. Other tests reject streams under 1024 bytes
 * and packs without a system header, and keep two streams one free block apart as separate files.
 */
#include "extractor_harness.h"

namespace {

using namespace carving_test;

const Bytes kEndCode = {0x00, 0x00, 0x01, 0xB9};

// Offset of the `n`th pack start (00 00 01 BA) of a stream.
uint64_t PackStart(const Bytes& mpg, int n) {
  // Because of the &&, `n` counts down only at pack start codes, so n = 0 gives the first pack.
  for (uint64_t i = 0; i + 4 <= mpg.size(); ++i)
    if (mpg[i] == 0 && mpg[i + 1] == 0 && mpg[i + 2] == 1 && mpg[i + 3] == 0xBA && n-- == 0)
      return i;
  // When there are fewer packs than asked for, the test fails and offset 0 is returned.
  ADD_FAILURE() << "no such pack";
  return 0;
}

Bytes FirstPacksWithEndCode(const Bytes& mpg, int packs) {
  // Keeps the bytes before pack number `packs`, counted from 0, so exactly that many packs stay.
  Bytes cut(mpg.begin(), mpg.begin() + PackStart(mpg, packs));
  cut.insert(cut.end(), kEndCode.begin(), kEndCode.end());
  return cut;
}

struct StreamCase {
  std::string label;
  Bytes stream;
};

class ProgramStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ProgramStreams, StreamIsFoundWithItsLength) {
  const StreamCase& c = GetParam();
  Bytes image(1048576, 0);
  Place(&image, 4096, c.stream);
  EXPECT_EQ(Scan(image, "mpg"), (std::vector<FoundFile>{{"mpg", "8.mpg", 4096, c.stream.size()}}));
}

INSTANTIATE_TEST_SUITE_P(RealStreams, ProgramStreams,
                         ::testing::Values(
                             // Neither file has an end code: each ends with its last whole packet.
                             StreamCase{"mpeg1_system_stream", ReadSample("mpeg1_system.mpg")},
                             StreamCase{"mpeg2_program_stream", ReadSample("mpeg2_dvd.mpg")},
                             StreamCase{"ends_with_end_code",
                                        FirstPacksWithEndCode(ReadSample("mpeg1_system.mpg"), 10)}),
                         [](const auto& info) { return info.param.label; });

TEST(ExtractMpg, StreamShorterThan1024BytesIsNotReported) {
  Bytes mpg = ReadSample("mpeg1_system.mpg");
  Bytes tiny(mpg.begin(), mpg.begin() + 12);
  // After the 12-byte MPEG-1 pack header comes the system header: a 4-byte start code, a 2-byte
  // length at offsets 16 and 17, and then that many bytes.
  Bytes system_header(mpg.begin() + 12, mpg.begin() + 12 + 6 + (mpg[16] << 8 | mpg[17]));
  tiny.insert(tiny.end(), system_header.begin(), system_header.end());
  tiny.insert(tiny.end(), kEndCode.begin(), kEndCode.end());
  tiny.resize(4096, 0);
  TypeRun run({"mpg"});
  // The stream is under 1024 bytes, so it is passed over 4 bytes on, just past the pack start
  // code.
  EXPECT_EQ(run.ExtractPosition(tiny, 0), 4);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractMpg, PackWithoutSystemHeaderIsSkipped) {
  Bytes mpg = ReadSample("mpeg1_system.mpg");
  // Byte 15 ends the start code after the 12-byte pack header; 0xE0 turns that code from a system
  // header into a video packet.
  mpg[15] = 0xE0;
  TypeRun run({"mpg"});
  EXPECT_EQ(run.ExtractPosition(mpg, 0), 4);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractMpg, StreamsOneBlockApartAreTwoFiles) {
  Bytes first = ReadSample("mpeg2_dvd.mpg");
  Bytes second = ReadSample("mpeg1_system.mpg");
  // Rounds the first stream up to whole blocks and leaves one block free: a 1000-byte stream would
  // put the second at 1536, named "3.mpg".
  uint64_t second_at = (first.size() + 511) / 512 * 512 + 512;
  Bytes image(2 * 1048576, 0);
  Place(&image, 0, first);
  Place(&image, second_at, second);
  EXPECT_EQ(Scan(image, "mpg"),
            (std::vector<FoundFile>{
                {"mpg", "0.mpg", 0, first.size()},
                {"mpg", std::to_string(second_at / 512) + ".mpg", second_at, second.size()}}));
}

TEST(ExtractMpg, SameFileWhereverItLiesAroundAChunkBoundary) {
  ExpectSameFilesAtEveryPlacement(ReadSample("mpeg1_system.mpg"), "mpg", {{"mpg", "mpg"}});
}

TEST(ExtractMpg, TruncatedAndDamagedCopiesAreHandled) {
  ExpectDamagedCopiesHandled("mpg", ReadSample("mpeg2_dvd.mpg"));
}

}  // namespace
