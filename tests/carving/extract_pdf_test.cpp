#include "extractor_harness.h"

namespace {

using namespace carving_test;

Bytes PlainPdf(const std::string& body_text, int updates) {
  Bytes pdf;
  Append(&pdf, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  for (int line = 0; line < 20; ++line) Append(&pdf, body_text + "\n");
  Append(&pdf, "trailer\n<< /Root 1 0 R >>\nstartxref\n9\n%%EOF\n");
  for (int i = 0; i < updates; ++i)
    Append(&pdf, "3 0 obj\n<< /Producer (update) >>\nendobj\nstartxref\n99\n%%EOF\n");
  return pdf;
}

// Position of the first "%%EOF" in `pdf`.
uint64_t FirstEof(const Bytes& pdf) {
  const std::string eof = "%%EOF";
  return static_cast<uint64_t>(std::search(pdf.begin(), pdf.end(), eof.begin(), eof.end()) -
                               pdf.begin());
}

struct CutCase {
  std::string label;
  Bytes pdf;
  uint64_t expected_size;
};

std::vector<CutCase> CutCases() {
  Bytes plain = PlainPdf("0 0 m 100 100 l S % a line of page content", 0);
  Bytes updated = PlainPdf("0 0 m 100 100 l S % a line of page content", 2);
  return {
      // The first "%%EOF" and the byte after it end a plain file, also one
      // that was updated incrementally.
      {"plain", plain, plain.size()},
      {"incremental_update", updated, FirstEof(updated) + 6},
      // Linearized: "/L 33411"; the file ends "%%EOF" CR LF, and the cut is
      // after the "%%EOF" near that length plus one byte.
      {"linearized", ReadSample("text_only_fontsEmbeddedSubset.pdf"), 33410},
      // Linearized as "/L 49609", then updated twice: the updates after the
      // linearized length are not part of the cut.
      {"linearized_then_updated", ReadSample("govdocs1-225188.pdf"), 49609},
  };
}

class PdfCuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(PdfCuts, FileIsCutWhereItsEofRuleSays) {
  const CutCase& c = GetParam();
  Bytes image(262144 + c.pdf.size(), 0);
  Place(&image, 1024, c.pdf);
  EXPECT_EQ(Scan(image, "pdf"), (std::vector<FoundFile>{{"pdf", "2.pdf", 1024, c.expected_size}}));
}

INSTANTIATE_TEST_SUITE_P(Documents, PdfCuts, ::testing::ValuesIn(CutCases()),
                         [](const auto& info) { return info.param.label; });

TEST(ExtractPdf, LinearizedFileWithoutEofNearItsLengthGivesNoFile) {
  Bytes pdf = ReadSample("text_only_fontsEmbeddedSubset.pdf");
  pdf[33404] = 'X';  // the last "%%EOF" becomes "X%EOF"
  TypeRun run({"pdf"});
  EXPECT_EQ(run.Extract(pdf, 0), nullptr);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractPdf, HeaderWithoutObjectNearbyIsSkipped) {
  Bytes pdf;
  Append(&pdf, "%PDF-1.4\n");
  pdf.resize(4096, ' ');
  Append(&pdf, "1 0 obj\n%%EOF\n");
  TypeRun run({"pdf"});
  EXPECT_EQ(run.ExtractPosition(pdf, 0), 7 + 100);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractPdf, EofPastTheBufferAsksForMore) {
  Bytes pdf = PlainPdf("BT /F1 12 Tf (text) Tj ET", 0);
  Bytes cut(pdf.begin(), pdf.end() - 3);
  TypeRun run({"pdf"});
  EXPECT_EQ(run.Extract(cut, 0, 0, /*final_window=*/false), nullptr);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractPdf, SameFileWhereverItLiesAroundAChunkBoundary) {
  Bytes pdf = ReadSample("govdocs1-225188.pdf");
  pdf.resize(49609);  // the linearized part: the length the cut gives
  ExpectSameFilesAtEveryPlacement(pdf, "pdf", {{"pdf", "pdf"}});
}

TEST(ExtractPdf, TruncatedAndDamagedCopiesAreHandled) {
  ExpectDamagedCopiesHandled("pdf", ReadSample("text_only_fontsEmbeddedSubset.pdf"));
}

}  // namespace
