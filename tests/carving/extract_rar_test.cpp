#include "extractor_harness.h"

namespace {

using namespace carving_test;

Bytes WithEndBlockOf(Bytes rar, uint16_t end_block_size) {
  // rar3-solid.rar's end block starts at 214 and is 7 bytes long.
  PutLe16(&rar, 214 + 5, end_block_size);
  rar.resize(214 + end_block_size, 0);
  return rar;
}

Bytes WithoutEndBlock(const Bytes& rar) {
  Bytes old(rar.begin(), rar.begin() + 214);
  old.resize(old.size() + 64, 0xFF);
  return old;
}

struct LengthCase {
  std::string label;
  Bytes rar;
  uint64_t expected_size;
};

std::vector<LengthCase> LengthCases() {
  Bytes solid = ReadSample("rar3-solid.rar");
  Bytes comments = ReadSample("rar3-comment-plain.rar");
  return {
      {"end_block", solid, solid.size()},
      // Archive and file comments are blocks of their own between the files.
      {"comment_blocks", comments, comments.size()},
      // A volume's end block carries a CRC and a volume number (20 bytes).
      {"long_end_block", WithEndBlockOf(solid, 20), 214 + 20},
      // Archives written without an end block end with their last file
      // block: no end block is counted where there is none.
      {"no_end_block", WithoutEndBlock(solid), 214},
  };
}

class RarLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RarLengths, ArchiveEndsWithItsLastBlock) {
  const LengthCase& c = GetParam();
  Bytes buffer = c.rar;
  buffer.resize(c.rar.size() + 60000, 0xFF);
  TypeRun run({"rar"});
  EXPECT_EQ(run.ExtractPosition(buffer, 0), static_cast<int64_t>(c.expected_size));
  EXPECT_EQ(run.Found(), (std::vector<FoundFile>{{"rar", "0.rar", 0, c.expected_size}}));
}

INSTANTIATE_TEST_SUITE_P(Archives, RarLengths, ::testing::ValuesIn(LengthCases()),
                         [](const auto& info) { return info.param.label; });

TEST(ExtractRar, SignatureWithoutArchiveHeaderIsSkipped) {
  Bytes rar = ReadSample("rar3-solid.rar");
  rar[7 + 2] = 0x00;
  TypeRun run({"rar"});
  EXPECT_EQ(run.ExtractPosition(rar, 0), 7);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractRar, BlockPastTheBufferAsksForMoreAndIsNotCut) {
  Bytes rar = ReadSample("rar3-comment-plain.rar");
  Bytes cut(rar.begin(), rar.begin() + 200);
  TypeRun run({"rar"});
  EXPECT_EQ(run.Extract(cut, 0, 0, /*final_window=*/false), nullptr);
  EXPECT_EQ(run.Extract(cut, 0, 0, /*final_window=*/true), nullptr);
  EXPECT_TRUE(run.Found().empty());
}

// RAR 5: the walk checks every block header's CRC and ends at the
// end-of-archive block.
TEST(ExtractRar5, BlockWithAWrongHeaderCrcEndsTheWalkWithoutAReport) {
  Bytes rar = ReadSample("libarchive-rar5_owner.rar");
  rar.resize(rar.size() + 4096, 0);
  rar[8 + 4 + 2] ^= 0x01;  // inside the main archive header
  TypeRun run({"rar"});
  EXPECT_EQ(run.ExtractPosition(rar, 0), 8);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractRar5, ArchiveWithoutItsEndBlockIsNotReported) {
  Bytes rar = ReadSample("libarchive-rar5_stored.rar");
  Bytes cut(rar.begin(), rar.end() - 8);  // the end block is 8 bytes long
  cut.resize(cut.size() + 4096, 0);
  TypeRun run({"rar"});
  EXPECT_EQ(run.ExtractPosition(cut, 0), 8);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractRar5, BlockPastTheBufferAsksForMoreAndIsNotCut) {
  Bytes rar = ReadSample("libarchive-rar5_arm.rar");
  Bytes cut(rar.begin(), rar.begin() + static_cast<int64_t>(rar.size() / 2));
  TypeRun run({"rar"});
  EXPECT_EQ(run.Extract(cut, 0, 0, /*final_window=*/false), nullptr);
  EXPECT_EQ(run.ExtractPosition(cut, 0, 0, /*final_window=*/true), 8);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractRar5, SameFileWhereverItLiesAroundAChunkBoundary) {
  ExpectSameFilesAtEveryPlacement(ReadSample("libarchive-rar5_arm.rar"), "rar", {{"rar", "rar"}});
}

TEST(ExtractRar5, TruncatedAndDamagedCopiesAreHandled) {
  ExpectDamagedCopiesHandled("rar", ReadSample("libarchive-rar5_owner.rar"));
}

TEST(ExtractRar, SameFileWhereverItLiesAroundAChunkBoundary) {
  ExpectSameFilesAtEveryPlacement(ReadSample("rar3-comment-plain.rar"), "rar", {{"rar", "rar"}});
}

TEST(ExtractRar, TruncatedAndDamagedCopiesAreHandled) {
  ExpectDamagedCopiesHandled("rar", ReadSample("rar3-comment-plain.rar"));
}

}  // namespace
