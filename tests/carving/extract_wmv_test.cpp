/*
 * Checks the wmv type on a real ASF sample: a scan reports it whole, a header declaring no objects
 * is logged and skipped, a short buffer yields nothing on either window, and damaged copies are
 * survived.
 */
#include "extractor_harness.h"

namespace {

using namespace carving_test;

TEST(ExtractWmv, WindowsMediaFileIsCutAtTheSizeOfItsFileProperties) {
  Bytes asf = ReadSample("wmv2_wmav2.wmv");
  Bytes image(1048576, 0);
  Place(&image, 8192, asf);
  EXPECT_EQ(Scan(image, "wmv"), (std::vector<FoundFile>{{"wmv", "16.wmv", 8192, asf.size()}}));
}

TEST(ExtractWmv, HeaderWithoutObjectsIsLoggedAndSkippedBy30) {
  Bytes asf = ReadSample("wmv2_wmav2.wmv");
  // Offset 24 is the header object's object count; the expected 30 is that object's fixed part:
  // 16-byte GUID, 8-byte size, 4-byte count and 2 reserved bytes.
  PutLe32(&asf, 24, 0);
  TypeRun run({"wmv"});
  ::testing::internal::CaptureStdout();
  int64_t next = run.ExtractPosition(asf, 0);
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(next, 30);
  EXPECT_EQ(log, "WMV err num_header_objs=0 headerSize=759\n");
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractWmv, FileRunningPastItsBufferAsksForMoreAndIsNotCut) {
  Bytes asf = ReadSample("wmv2_wmav2.wmv");
  Bytes cut(asf.begin(), asf.begin() + 100000);
  TypeRun run({"wmv"});
  EXPECT_EQ(run.Extract(cut, 0, 0, /*final_window=*/false), nullptr);
  EXPECT_EQ(run.Extract(cut, 0, 0, /*final_window=*/true), nullptr);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractWmv, SameFileWhereverItLiesAroundAChunkBoundary) {
  ExpectSameFilesAtEveryPlacement(ReadSample("wmv2_wmav2.wmv"), "wmv", {{"wmv", "wmv"}});
}

TEST(ExtractWmv, TruncatedAndDamagedCopiesAreHandled) {
  ::testing::internal::CaptureStdout();
  ExpectDamagedCopiesHandled("wmv", ReadSample("wmv2_wmav2.wmv"));
  ::testing::internal::GetCapturedStdout();
}

}  // namespace
