#include <algorithm>
#include <cctype>

#include "extractor_harness.h"

namespace {

using namespace carving_test;

TEST(ExtractHtm, PageIsCutAfterItsClosingTag) {
  Bytes page = ReadSample("apache-manual-index.html");
  Bytes image(262144, 0);
  Place(&image, 1536, page);
  EXPECT_EQ(Scan(image, "htm"), (std::vector<FoundFile>{{"htm", "3.htm", 1536, page.size()}}));
}

TEST(ExtractHtm, TagsMatchInAnyCase) {
  Bytes page = ReadSample("apache-manual-index.html");
  std::transform(page.begin(), page.end(), page.begin(),
                 [](uint8_t c) { return static_cast<uint8_t>(std::toupper(c)); });
  TypeRun run({"htm"});
  run.Extract(page, 0);
  EXPECT_EQ(run.Found(), (std::vector<FoundFile>{{"htm", "0.htm", 0, page.size()}}));
}

TEST(ExtractHtm, CarriageReturnRightAfterTheTagSkipsThePage) {
  Bytes page = ReadSample("tika-test_ignore_IBM420.html");  // "<HTML><HEAD>" CR LF
  TypeRun run({"htm"});
  EXPECT_EQ(run.ExtractPosition(page, 0), 5 + 16);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractHtm, ClosingTagPastTheBufferAsksForMore) {
  Bytes page = ReadSample("apache-manual-index.html");
  Bytes cut(page.begin(), page.end() - 3);
  TypeRun run({"htm"});
  EXPECT_EQ(run.Extract(cut, 0, 0, /*final_window=*/false), nullptr);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractHtm, SameFileWhereverItLiesAroundAChunkBoundary) {
  ExpectSameFilesAtEveryPlacement(ReadSample("apache-manual-index.html"), "htm", {{"htm", "htm"}});
}

TEST(ExtractHtm, TruncatedAndDamagedCopiesAreHandled) {
  ExpectDamagedCopiesHandled("htm", ReadSample("apache-manual-index.html"));
}

}  // namespace
