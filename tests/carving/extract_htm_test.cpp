/*
 * Checks the carver for HTML pages, which start at a document type or an "<html" tag and end with
 * the closing "</html>" tag plus at most one line end. Parameterised cases pin which bytes after
 * the tag count. Other tests cover tags in any case, a page found only once when two starts fall
 * on block starts, rejection of binary bytes, and a run that reaches its buffer end before the
 * closing tag.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "extractor_harness.h"

namespace {

using namespace carving_test;

TEST(ExtractHtm, PageIsCutAfterItsClosingTag) {
  Bytes page = ReadSample("apache-manual-index.html");
  Bytes image(262144, 0);
  // 1536 is block 3, so the page is "3.htm".
  Place(&image, 1536, page);
  EXPECT_EQ(Scan(image, "htm"), (std::vector<FoundFile>{{"htm", "3.htm", 1536, page.size()}}));
}

TEST(ExtractHtm, TagsMatchInAnyCase) {
  Bytes page = ReadSample("apache-manual-index.html");
  // Upper-casing the whole sample must not change the length found.
  std::transform(page.begin(), page.end(), page.begin(),
                 [](uint8_t c) { return static_cast<uint8_t>(std::toupper(c)); });
  TypeRun run({"htm"});
  run.Extract(page, 0);
  EXPECT_EQ(run.Found(), (std::vector<FoundFile>{{"htm", "0.htm", 0, page.size()}}));
}

struct LineEndCase {
  std::string label;
  std::string ending;     // after "</html>"
  uint64_t ending_bytes;  // of those, the ones that belong to the page
};

class HtmLineEnds : public ::testing::TestWithParam<LineEndCase> {};

// Pages with CR LF line ends pass the text check; the page ends with the
// line end after its closing tag, whatever follows.
TEST_P(HtmLineEnds, PageEndsWithTheLineEndAfterItsClosingTag) {
  const LineEndCase& c = GetParam();
  Bytes page;
  Append(&page,
         "<!DOCTYPE html>\r\n<html>\r\n<head><title>t</title></head>\r\n"
         "<body><p>A page written on Windows.</p></body>\r\n</html>");
  // This is the page's size up to and including "</html>"; the expected length adds only the bytes
  // that each case counts as its line end.
  const uint64_t tag_end = page.size();
  Append(&page, c.ending);
  Bytes image(65536, 0);
  Place(&image, 4096, page);
  EXPECT_EQ(Scan(image, "htm"),
            (std::vector<FoundFile>{{"htm", "8.htm", 4096, tag_end + c.ending_bytes}}));
}

// A CR LF pair counts whole, a lone LF or CR counts one byte and leaves the text after it out,
// text with no line end adds nothing, and of two LFs only the first belongs to the page.
INSTANTIATE_TEST_SUITE_P(Pages, HtmLineEnds,
                         ::testing::Values(LineEndCase{"crlf", "\r\n", 2},
                                           LineEndCase{"lf", "\nmore", 1},
                                           LineEndCase{"cr", "\rmore", 1},
                                           LineEndCase{"none", "", 0},
                                           LineEndCase{"text_after", "<!-- x -->", 0},
                                           LineEndCase{"one_line_end_only", "\n\n", 1}),
                         [](const auto& info) { return info.param.label; });

TEST(ExtractHtm, DoctypeMatchesInAnyCaseAndThePageIsFoundOnce) {
  // The "<html" tag lies at a block start too: the page is found from its
  // document type only.
  Bytes page;
  // The comment is padded with x up to 511 bytes, so the LF ends the first block and "<html"
  // begins the second; at 1024 that tag falls in block 3, yet a single "2.htm" is expected.
  Append(&page, "<!doctype HTML>\n<!-- ");
  page.resize(512 - 1, 'x');
  Append(&page, "\n<html><body>text</body></html>\n");
  Bytes image(65536, 0);
  Place(&image, 1024, page);
  EXPECT_EQ(Scan(image, "htm"), (std::vector<FoundFile>{{"htm", "2.htm", 1024, page.size()}}));
}

TEST(ExtractHtm, DoctypeFollowedByBinaryBytesIsNoPage) {
  Bytes text;
  Append(&text, "<!DOCTYPE htmlish-not-really");
  // The 0x01 byte is not text, so the page check fails and nothing is reported.
  text.push_back(0x01);
  Append(&text, "</html>\n");
  Bytes image(65536, 0);
  Place(&image, 1024, text);
  EXPECT_TRUE(Scan(image, "htm").empty());
}

TEST(ExtractHtm, ClosingTagPastTheBufferAsksForMore) {
  Bytes page = ReadSample("apache-manual-index.html");
  Bytes cut(page.begin(), page.end() - 3);
  TypeRun run({"htm"});
  // Cutting three bytes breaks the closing tag, so the run returns nullptr and reports nothing.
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
