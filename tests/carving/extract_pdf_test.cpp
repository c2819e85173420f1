#include "extractor_harness.h"

namespace {

using namespace carving_test;

// A small document: `updates` revisions appended after the first one, each
// starting with `update_start`; every "%%EOF" is followed by `line_end`.
Bytes PlainPdf(const std::string& body_text, int updates, const std::string& line_end = "\n",
               const std::string& update_start = "3 0 obj\n") {
  Bytes pdf;
  Append(&pdf, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  for (int line = 0; line < 20; ++line) Append(&pdf, body_text + "\n");
  Append(&pdf, "trailer\n<< /Root 1 0 R >>\nstartxref\n9\n%%EOF" + line_end);
  for (int i = 0; i < updates; ++i)
    Append(&pdf,
           update_start + "<< /Producer (update) >>\nendobj\nstartxref\n99\n%%EOF" + line_end);
  return pdf;
}

// Position of the first "%%EOF" in `pdf`.
uint64_t FirstEof(const Bytes& pdf) {
  const std::string eof = "%%EOF";
  return static_cast<uint64_t>(std::search(pdf.begin(), pdf.end(), eof.begin(), eof.end()) -
                               pdf.begin());
}

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct CutCase {
  std::string label;
  Bytes pdf;
  uint64_t expected_size;
};

std::vector<CutCase> CutCases() {
  const std::string content = "0 0 m 100 100 l S % a line of page content";
  Bytes plain = PlainPdf(content, 0);
  Bytes updated = PlainPdf(content, 2);
  Bytes no_line_end = PlainPdf(content, 0, "");
  no_line_end.push_back(0xE7);  // a foreign byte right after "%%EOF"
  Bytes next_document = Joined(PlainPdf(content, 0), PlainPdf(content, 0));
  return {
      {"plain", plain, plain.size()},
      // Edited documents end with their last revision.
      {"incremental_updates", updated, updated.size()},
      {"update_after_cr_lf", PlainPdf(content, 1, "\r\n"), PlainPdf(content, 1, "\r\n").size()},
      {"update_after_cr", PlainPdf(content, 1, "\r"), PlainPdf(content, 1, "\r").size()},
      {"update_opening_with_xref", PlainPdf(content, 1, "\n", "xref\n0 1\n"),
       PlainPdf(content, 1, "\n", "xref\n0 1\n").size()},
      {"update_opening_with_a_comment", PlainPdf(content, 1, "\n", "% signed\n4 0 obj\n"),
       PlainPdf(content, 1, "\n", "% signed\n4 0 obj\n").size()},
      // The line end after the last "%%EOF" is taken exactly.
      {"no_line_end", no_line_end, no_line_end.size() - 1},
      // Another document right after the first one is not a revision of it.
      {"next_document_follows", next_document, plain.size()},
      // Linearized: "/L 33411"; the file ends "%%EOF" CR LF near that length.
      {"linearized", ReadSample("text_only_fontsEmbeddedSubset.pdf"), 33411},
      // Linearized as "/L 49609", then updated: the update belongs to it.
      {"linearized_then_updated", ReadSample("govdocs1-225188.pdf"), 55969},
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

TEST(ExtractPdf, UpdateWhoseEofLiesPastTheBufferAsksForMore) {
  Bytes pdf = PlainPdf("BT /F1 12 Tf (text) Tj ET", 1);
  Bytes cut(pdf.begin(), pdf.end() - 3);
  TypeRun run({"pdf"});
  EXPECT_EQ(run.Extract(cut, 0, 0, /*final_window=*/false), nullptr);
  EXPECT_TRUE(run.Found().empty());
  // In the largest window the document ends with the last revision there.
  run.Extract(cut, 0, 0, /*final_window=*/true);
  EXPECT_EQ(run.Found(), (std::vector<FoundFile>{{"pdf", "0.pdf", 0, FirstEof(pdf) + 6}}));
}

TEST(ExtractPdf, SameFileWhereverItLiesAroundAChunkBoundary) {
  ExpectSameFilesAtEveryPlacement(ReadSample("govdocs1-225188.pdf"), "pdf", {{"pdf", "pdf"}});
}

TEST(ExtractPdf, TruncatedAndDamagedCopiesAreHandled) {
  ExpectDamagedCopiesHandled("pdf", ReadSample("text_only_fontsEmbeddedSubset.pdf"));
}

}  // namespace
