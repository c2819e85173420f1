/*
 * Checks the carver for OLE compound documents, whose kind and extension come from check_ole_name
 * applied to the stream names in their directory. The kind decides which of the doc, xls, ppt and
 * ole types report a document, and the length comes from the last sector the FAT uses. Tests also
 * patch the header and directory of real samples at offsets of the compound file layout. They
 * check that a failing allocator in the run's OleWorkArea loses only that document, and that each
 * run holds its own work area.
 */
#include "carving/extract_ole.h"

#include <memory>

#include "extractor_harness.h"

namespace {

using namespace carving_test;

struct KindCase {
  const char* sample;
  const char* types;
  // Each pair is a folder and an extension; an empty list means that the given types report
  // nothing.
  std::vector<std::pair<std::string, std::string>> expected;  // folder, extension
};

class OleKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(OleKinds, ReportedWithItsKindOnlyUnderTypesThatKeepIt) {
  const KindCase& c = GetParam();
  Bytes sample = ReadSample(c.sample);
  Bytes image(1048576, 0);
  Place(&image, 5120, sample);
  std::vector<FoundFile> expected;
  for (const auto& [folder, extension] : c.expected)
    expected.push_back({folder, "10." + extension, 5120, sample.size()});
  EXPECT_EQ(Scan(image, c.types), expected);
}

// The ole type keeps every kind under that kind's extension. A message with no known stream gets
// the extension ole, and asking for several types reports the document once in each folder that
// keeps it.
INSTANTIATE_TEST_SUITE_P(
    RealDocuments, OleKinds,
    ::testing::Values(KindCase{"simple.doc", "doc", {{"doc", "doc"}}},
                      KindCase{"simple.doc", "ole", {{"ole", "doc"}}},
                      KindCase{"simple.doc", "xls", {}}, KindCase{"simple.doc", "ppt", {}},
                      KindCase{"Simple.xls", "xls", {{"xls", "xls"}}},
                      KindCase{"Simple.xls", "ole", {{"ole", "xls"}}},
                      KindCase{"Simple.xls", "doc", {}},
                      KindCase{"basic_test_ppt_file.ppt", "ppt", {{"ppt", "ppt"}}},
                      KindCase{"basic_test_ppt_file.ppt", "ole", {{"ole", "ppt"}}},
                      KindCase{"basic_test_ppt_file.ppt", "xls", {}},
                      // An Outlook message: no stream name tells its kind.
                      KindCase{"simple_test_msg.msg", "ole", {{"ole", "ole"}}},
                      KindCase{"simple_test_msg.msg", "doc", {}},
                      KindCase{"simple.doc", "doc,ole,xls", {{"doc", "doc"}, {"ole", "doc"}}}));

TEST(CheckOleName, FirstMatchingRuleGivesTheKind) {
  EXPECT_STREQ(check_ole_name("WordDocument"), "doc");
  EXPECT_STREQ(check_ole_name("Workbook"), "xls");
  EXPECT_STREQ(check_ole_name("Book"), "xls");
  EXPECT_STREQ(check_ole_name("PowerPoint Document"), "ppt");
  EXPECT_STREQ(check_ole_name("MSysAccessObjects"), "mbd");
  EXPECT_STREQ(check_ole_name("VisioDocument"), "vis");
  EXPECT_STREQ(check_ole_name("SfxDocumentInfo"), "sdw");
  // A name that matches no rule gives nullptr.
  EXPECT_EQ(check_ole_name("__substg1.0_0037001F"), nullptr);
}

// Offset of the directory entry whose UTF-16 name starts with `ascii`.
uint64_t DirectoryEntry(const Bytes& doc, const std::string& ascii) {
  Bytes name;
  for (char c : ascii) name.insert(name.end(), {static_cast<uint8_t>(c), 0});
  for (uint64_t at = 512; at + 128 <= doc.size(); at += 128)
    if (std::equal(name.begin(), name.end(), doc.begin() + at)) return at;
  ADD_FAILURE() << "no entry " << ascii;
  return 0;
}

TEST(ExtractOle, DocumentWithCatalogStreamIsSkippedToItsRootDirectory) {
  Bytes doc = ReadSample("simple.doc");
  uint64_t entry = DirectoryEntry(doc, "WordDocument");
  const char catalog[] = "Catalog";
  // Clears the entry's 64-byte name field and writes "Catalog" in UTF-16LE; the length set next,
  // 16 bytes, is its 7 characters plus the terminator, at two bytes each.
  std::fill(doc.begin() + entry, doc.begin() + entry + 64, 0);
  for (int i = 0; i < 7; ++i) doc[entry + 2 * i] = static_cast<uint8_t>(catalog[i]);
  PutLe16(&doc, entry + 64, 16);
  // Header offset 48 holds the first directory sector; with 512-byte sectors after the 512-byte
  // header, sector n begins at (n + 1) * 512, which is where the run is expected to resume.
  uint64_t root = GetLe32(doc, 48);

  TypeRun run({"ole"});
  EXPECT_EQ(run.ExtractPosition(doc, 0), static_cast<int64_t>((root + 1) * 512));
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractOle, HeaderWithImplausibleFatCountIsSkippedBy512) {
  // Header offset 44 holds the number of FAT sectors; 0 and 100000 are both rejected, and the run
  // moves one 512-byte block on.
  for (uint32_t fat_sectors : {0u, 100000u}) {
    Bytes doc = ReadSample("simple.doc");
    PutLe32(&doc, 44, fat_sectors);
    TypeRun run({"ole"});
    EXPECT_EQ(run.ExtractPosition(doc, 0), 512) << fat_sectors;
    EXPECT_TRUE(run.Found().empty());
  }
}

TEST(ExtractOle, LengthComesFromTheLastSectorTheFatUses) {
  // Free sectors and other bytes after the document do not lengthen it.
  Bytes doc = ReadSample("Simple.xls");
  Bytes buffer = doc;
  // 8192 bytes of 0xAB follow the document, yet the length still stops at its own last sector.
  buffer.resize(doc.size() + 8192, 0xAB);
  TypeRun run({"ole"});
  run.Extract(buffer, 0);
  EXPECT_EQ(run.Found(), (std::vector<FoundFile>{{"ole", "0.xls", 0, doc.size()}}));
}

TEST(ExtractOle, FileWrittenOverTheEndOfADeletedDocumentIsFound) {
  // The presentation keeps its FAT and directory in its first sectors.
  Bytes doc = ReadSample("basic_test_ppt_file.ppt");
  Bytes sheet = ReadSample("Simple.xls");
  // The sheet overwrites the last 4096 bytes of the presentation, whose FAT and directory at its
  // start stay intact, so both files are expected, the first at its full size.
  const uint64_t sheet_at = doc.size() - 4096;
  Bytes image(262144, 0);
  Place(&image, 0, doc);
  Place(&image, sheet_at, sheet);
  EXPECT_EQ(Scan(image, "ole"),
            (std::vector<FoundFile>{
                {"ole", "0.ppt", 0, doc.size()},
                {"ole", std::to_string(sheet_at / 512) + ".xls", sheet_at, sheet.size()}}));
}

TEST(ExtractOle, DocumentRunningPastItsBufferAsksForMoreAndIsNotCut) {
  Bytes doc = ReadSample("simple.doc");
  Bytes cut(doc.begin(), doc.begin() + doc.size() - 512);
  TypeRun run({"doc"});
  // With the last 512 bytes missing, the run asks for more, and in the final window it reports
  // nothing rather than a shortened document.
  EXPECT_EQ(run.Extract(cut, 0, 0, /*final_window=*/false), nullptr);
  EXPECT_TRUE(run.Found().empty());
  run.Extract(cut, 0, 0, /*final_window=*/true);
  EXPECT_TRUE(run.Found().empty());
}

void* FailingAllocate(size_t) { return nullptr; }

TEST(ExtractOle, FailedWorkAreaAllocationLosesOnlyThatDocument) {
  Bytes doc = ReadSample("simple.doc");
  TypeRun run({"doc"});
  auto area = std::make_shared<carving::OleWorkArea>();
  // This allocator always fails, so the work area cannot be set up.
  area->allocate = FailingAllocate;
  run.state()->ole_work_area = area;
  const uint8_t* next = run.Extract(doc, 0);
  // The run still returns a position to go on from, and it reports nothing.
  EXPECT_NE(next, nullptr);
  EXPECT_TRUE(run.Found().empty());

  // With the default allocator back in the same area, the same document is found.
  area->allocate = carving::ole_default_allocate;
  run.Extract(doc, 0);
  EXPECT_EQ(run.Found().size(), 1u);
}

bool HasStream(ScanState* state, const std::string& name) {
  auto* area = static_cast<carving::OleWorkArea*>(state->ole_work_area.get());
  for (size_t i = 0; i < area->dir_count; ++i)
    if (area->dirlist.get()[i].type == 2 && name == area->dirlist.get()[i].name) return true;
  return false;
}

TEST(ExtractOle, WorkAreasBelongToTheRun) {
  TypeRun word({"doc"});
  TypeRun excel({"xls"});
  // A run has no work area until its first OLE extraction.
  EXPECT_EQ(word.state()->ole_work_area, nullptr);
  word.Extract(ReadSample("simple.doc"), 0);
  excel.Extract(ReadSample("Simple.xls"), 0);
  ASSERT_NE(word.state()->ole_work_area, nullptr);
  ASSERT_NE(excel.state()->ole_work_area, nullptr);
  EXPECT_NE(word.state()->ole_work_area, excel.state()->ole_work_area);
  // The second run's call left the first run's directory alone.
  EXPECT_TRUE(HasStream(word.state(), "WordDocument"));
  EXPECT_FALSE(HasStream(word.state(), "Workbook"));
  EXPECT_TRUE(HasStream(excel.state(), "Workbook"));
}

TEST(ExtractOle, SameFileWhereverItLiesAroundAChunkBoundary) {
  // With both types asked for, the spreadsheet is expected once in each folder, with the extension
  // xls in both.
  ExpectSameFilesAtEveryPlacement(ReadSample("Simple.xls"), "ole,xls",
                                  {{"ole", "xls"}, {"xls", "xls"}});
}

TEST(ExtractOle, TruncatedAndDamagedCopiesAreHandled) {
  ExpectDamagedCopiesHandled("ole", ReadSample("simple.doc"));
}

}  // namespace
