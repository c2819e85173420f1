/*
 * Checks the RIFF-based types through whole scans and direct calls: which of the avi, wav and rif
 * types report an AVI or WAVE sample and with which extension, how the size field sets the file's
 * length, and how short buffers, overwritten files, chunk boundaries and damage are handled.
 */
#include "extractor_harness.h"

namespace {

using namespace carving_test;

struct KindCase {
  std::string label;
  const char* sample;
  const char* types;
  std::vector<std::pair<std::string, std::string>> expected;  // folder, extension
};

class RiffKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(RiffKinds, ReportedWithItsKindUnderTheTypesThatKeepIt) {
  const KindCase& c = GetParam();
  Bytes sample = ReadSample(c.sample);
  Bytes image(1048576, 0);
  // 51200 is block 100 of 512 bytes, hence the 100. prefix of every expected name.
  Place(&image, 51200, sample);
  std::vector<FoundFile> expected;
  for (const auto& [folder, extension] : c.expected)
    expected.push_back({folder, "100." + extension, 51200, sample.size()});
  EXPECT_EQ(Scan(image, c.types), expected);
}

// An AVI is kept by the avi and rif types and a WAVE by the wav and rif types; under rif each
// keeps its own extension, and the type of the other kind reports nothing.
INSTANTIATE_TEST_SUITE_P(
    RealFiles, RiffKinds,
    ::testing::Values(
        KindCase{"avi_under_avi", "msmpeg4v2_cinepak_like.avi", "avi", {{"avi", "avi"}}},
        KindCase{"avi_under_rif", "msmpeg4v2_cinepak_like.avi", "rif", {{"rif", "avi"}}},
        KindCase{"avi_under_wav", "msmpeg4v2_cinepak_like.avi", "wav", {}},
        KindCase{"avi_under_avi_and_rif",
                 "msmpeg4v2_cinepak_like.avi",
                 "avi,rif",
                 {{"avi", "avi"}, {"rif", "avi"}}},
        KindCase{"wav_under_wav", "pcm_u8_mono_8k.wav", "wav", {{"wav", "wav"}}},
        KindCase{"wav_under_rif", "pcm_u8_mono_8k.wav", "rif", {{"rif", "wav"}}},
        KindCase{"wav_under_avi", "pcm_u8_mono_8k.wav", "avi", {}}),
    [](const auto& info) { return info.param.label; });

TEST(ExtractRiff, WaveIsChunkSizePlusEightAndSkippedWholeByTheAviType) {
  Bytes wave = ReadSample("pcm_u8_mono_8k.wav");
  // Offset 4 is the RIFF size field; the reported length becomes that size plus the 8 bytes of tag
  // and field, 1000 + 8 = 1008.
  PutLe32(&wave, 4, 1000);
  TypeRun wav({"wav"});
  EXPECT_EQ(wav.ExtractPosition(wave, 0), 1008);
  EXPECT_EQ(wav.Found(), (std::vector<FoundFile>{{"wav", "0.wav", 0, 1008}}));
  TypeRun avi({"avi"});
  EXPECT_EQ(avi.ExtractPosition(wave, 0), 1008);
  EXPECT_TRUE(avi.Found().empty());
}

TEST(ExtractRiff, FileWrittenOverADeletedOneIsFoundAndTheDeletedOneIsNot) {
  Bytes deleted = ReadSample("msmpeg4v2_cinepak_like.avi");
  Bytes later = ReadSample("pcm_u8_mono_8k.wav");
  Bytes image(1048576, 0);
  Place(&image, 0, deleted);
  // 102400 is block 200, inside the AVI's bytes; only the later WAVE is expected under rif.
  Place(&image, 102400, later);  // inside the deleted video
  EXPECT_EQ(Scan(image, "rif"), (std::vector<FoundFile>{{"rif", "200.wav", 102400, later.size()}}));
}

TEST(ExtractRiff, FileRunningPastItsBufferAsksForMoreAndIsNotCut) {
  Bytes wave = ReadSample("pcm_u8_mono_8k.wav");
  Bytes cut(wave.begin(), wave.begin() + 9000);
  TypeRun run({"rif"});
  // Null asks the caller for a larger window; the final window instead resumes at offset 4, just
  // past the four-byte RIFF tag, with nothing reported.
  EXPECT_EQ(run.Extract(cut, 0, 0, /*final_window=*/false), nullptr);
  EXPECT_EQ(run.ExtractPosition(cut, 0, 0, /*final_window=*/true), 4);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractRiff, AviCrossingAChunkBoundaryIsFoundWhole) {
  ExpectSameFilesAtEveryPlacement(ReadSample("msmpeg4v2_cinepak_like.avi"), "avi,rif",
                                  {{"avi", "avi"}, {"rif", "avi"}});
}

TEST(ExtractRiff, WaveLargerThanAChunkIsFoundWhole) {
  Bytes wave = ReadSample("pcm_u8_mono_8k.wav");
  const uint64_t size = 5 * 1048576 + 300;
  for (uint64_t i = wave.size(); i < size; ++i) wave.push_back(static_cast<uint8_t>(i * 7));
  // 5 MiB + 300 = 5243180 bytes, beyond the 4 MiB chunk; the size field gets 5243180 - 8 = 5243172
  // so the header covers all the padding.
  PutLe32(&wave, 4, static_cast<uint32_t>(size - 8));
  ExpectSameFilesAtEveryPlacement(wave, "wav", {{"wav", "wav"}});
}

TEST(ExtractRiff, TruncatedAndDamagedCopiesAreHandled) {
  ExpectDamagedCopiesHandled("rif", ReadSample("pcm_u8_mono_8k.wav"));
}

}  // namespace
