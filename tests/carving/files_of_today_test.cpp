// Real files as current programs write them (document types first in pages,
// CR LF line ends, licence comments, edited PDFs, RAR 5, large pictures,
// ZIP-based documents), each scanned whole: found once, byte for byte, and
// named by what it is.
#include <string>
#include <vector>

#include "extractor_harness.h"

namespace {

using namespace carving_test;

struct TodayCase {
  std::string label;
  std::string sample;
  std::string types;
  std::string folder;
  std::string extension;
};

std::vector<TodayCase> TodayCases() {
  return {
      {"doctype_crlf_page", "adduser-skel-index-crlf.html", "htm", "htm", "htm"},
      {"doctype_public_page", "octave-doc-Introduction-to-Plotting.html", "htm", "htm", "htm"},
      {"page_without_doctype", "apache-manual-index.html", "htm", "htm", "htm"},
      {"uppercase_page_crlf", "tika-test_ignore_IBM420.html", "htm", "htm", "htm"},
      {"licence_comment_crlf", "expat-example-elements-crlf.c", "cpp", "cpp", "cpp"},
      {"licence_comment", "libarchive-archive_string_sprintf.c", "cpp", "cpp", "cpp"},
      {"short_copyright_comment", "zlib-adler32.c", "cpp", "cpp", "cpp"},
      {"include_first", "test_mpmc_q.cpp", "cpp", "cpp", "cpp"},
      {"pdf_updated", "govdocs1-427669.pdf", "pdf", "pdf", "pdf"},
      {"pdf_linearized_then_updated", "govdocs1-225188.pdf", "pdf", "pdf", "pdf"},
      {"pdf_linearized_crlf", "text_only_fontsEmbeddedSubset.pdf", "pdf", "pdf", "pdf"},
      {"rar5_stored", "libarchive-rar5_stored.rar", "rar", "rar", "rar"},
      {"rar5_owner_records", "libarchive-rar5_owner.rar", "rar", "rar", "rar"},
      {"rar5_compressed", "libarchive-rar5_arm.rar", "rar", "rar", "rar"},
      {"rar3", "rar3-solid.rar", "rar", "rar", "rar"},
      {"png_3600_wide", "png_wide_3600x1200.png", "png", "png", "png"},
      {"bmp_2400_rows", "bmp3_tall_200x2400.bmp", "bmp", "bmp", "bmp"},
      {"odt", "lo-SampleDoc.odt", "zip", "zip", "odt"},
      {"ods", "lo-SampleSS.ods", "zip", "zip", "ods"},
      {"odp", "lo-SampleShow.odp", "zip", "zip", "odp"},
      {"epub", "pandoc-apache2-doc-mod_lua.epub", "zip", "zip", "epub"},
      {"docx", "lo-SampleDoc.docx", "zip", "zip", "docx"},
      {"xlsx_content_types_last", "openpyxl-household-budget.xlsx", "zip", "zip", "xlsx"},
      {"pptx", "lo-fc-LibreOfficeImpress_odp_1.3.pptx", "zip", "zip", "pptx"},
  };
}

class FilesOfToday : public ::testing::TestWithParam<TodayCase> {};

// Placed after a stretch of noise and followed by more, as on a used card.
TEST_P(FilesOfToday, FoundOnceWholeAndNamedByWhatItIs) {
  const TodayCase& c = GetParam();
  const Bytes file = ReadSample(c.sample);
  const uint64_t at = 3 * 512;
  Bytes image(at, 0xA5);
  Place(&image, at, file);
  image.resize((image.size() + 511) / 512 * 512 + 65536, 0);
  EXPECT_EQ(Scan(image, c.types),
            (std::vector<FoundFile>{{c.folder, "3." + c.extension, at, file.size()}}));
}

INSTANTIATE_TEST_SUITE_P(Samples, FilesOfToday, ::testing::ValuesIn(TodayCases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
