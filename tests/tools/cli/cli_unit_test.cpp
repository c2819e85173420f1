// The command-line client's own logic: its command line, the helper's
// answers it reads, the output-folder check and the DFXML report.
#include <expat.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue.h"
#include "cli_options.h"
#include "dfxml_report.h"
#include "output_folder.h"
#include "progress_display.h"
#include "recovery_batch.h"
#include "../../cgf/scratch_dir.h"

using gf::test::ScratchDir;
using gf::test::WriteFile;
using namespace gf::cli;

namespace {

TEST(CliArguments, ScanTakesPathKindsAndOutput) {
  ParseResult parsed = ParseArguments({"scan", "/img/card.img", "--kinds", "photo,document",
                                       "--out", "/tmp/out"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->command, Command::kScan);
  EXPECT_EQ(parsed.options->scan_path, "/img/card.img");
  EXPECT_EQ(parsed.options->kinds, 5);
  EXPECT_EQ(parsed.options->out_dir, "/tmp/out");
}

// Each kind word is one bit: photo 1, media 2, document 4, ORed together, so "media,photo" gives
// 2|1 = 3 whatever the order. "all" maps to 0 rather than 7. An unknown word, empty text or a
// trailing comma yields nullopt.
TEST(CliArguments, KindsWordsMapToTheProtocolBits) {
  struct Case {
    const char* text;
    std::optional<int> kinds;
  };
  // The first test's "photo,document" giving 5 follows from this table: 1|4.
  const Case cases[] = {{"all", 0},   {"photo", 1},        {"media", 2},
                        {"document", 4}, {"photo,media,document", 7}, {"media,photo", 3},
                        {"pictures", std::nullopt}, {"", std::nullopt}, {"photo,", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ParseKinds(c.text), c.kinds) << c.text;
}

TEST(CliArguments, NonsenseIsRefusedWithAReason) {
  // Each list must fail with no options and a non-empty reason: nothing at all, scan without a
  // path, two paths, --kinds without a value, an unknown kind word, --out on devices, the unknown
  // command erase, and --force on devices.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"scan"},
      {"scan", "a", "b"},
      {"scan", "a", "--kinds"},
      {"scan", "a", "--kinds", "videos"},
      {"devices", "--out", "x"},
      {"erase"},
      {"devices", "--force"},
  };
  for (const auto& args : cases) {
    ParseResult parsed = ParseArguments(args);
    EXPECT_FALSE(parsed.options);
    EXPECT_FALSE(parsed.error.empty());
  }
}

// One removable disk /dev/sdb holding one read-only VFAT partition, device /dev/sdb1, mounted at
// /media/card, size 900.
const char kCatalogue[] =
    R"({"name":"root","dir":"","path":"","free_size":0,"size":0,"block_size":0,"file_type_name":"",)"
    R"("is_readonly":0,"is_removable":0,"children_dir":[{"name":"sdb","dir":"/dev/","path":"/dev/sdb",)"
    R"("free_size":0,"size":0,"block_size":0,"file_type_name":"","is_readonly":0,"is_removable":1,)"
    R"("children_dir":[{"name":"CARD","dir":"/media/card","path":"/dev/sdb1","free_size":700,)"
    R"("size":900,"block_size":4096,"file_type_name":"VFAT","is_readonly":1,"is_removable":1}]}]})";

TEST(CliCatalogue, PartitionIsFoundByDeviceOrMountPoint) {
  std::optional<CatalogueNode> root = ParseCatalogueNode(kCatalogue);
  ASSERT_TRUE(root);
  ASSERT_EQ(root->children.size(), 1u);
  // The partition is a grandchild: root, then sdb, then CARD.
  const CatalogueNode& partition = root->children[0].children.at(0);
  EXPECT_EQ(partition.file_type_name, "VFAT");
  EXPECT_TRUE(partition.is_readonly);
  EXPECT_EQ(partition.size, 900u);
  // A partition is matched by its device path or its mount folder. The disk node /dev/sdb itself
  // is never returned.
  EXPECT_EQ(FindListedPartition(*root, "/dev/sdb1"), &partition);
  EXPECT_EQ(FindListedPartition(*root, "/media/card"), &partition);
  EXPECT_EQ(FindListedPartition(*root, "/dev/sdb"), nullptr);
  // Valid JSON without the expected fields fails just like text that is not JSON.
  EXPECT_FALSE(ParseCatalogueNode("{}"));
  EXPECT_FALSE(ParseCatalogueNode("not json"));
}

TEST(CliCatalogue, FoundFileNamesThatCouldEscapeTheFolderAreRejected) {
  // Builds a found-file record with the given name and a fixed offset of 1 MiB, size 24 KiB and
  // block size 512.
  auto file = [](const std::string& name) {
    return ParseFoundFile(R"({"name":")" + name +
                          R"(","dir":"","path":"","offset":1048576,"size":24576,"block_size":512})");
  };
  std::optional<FoundFile> good = file("2048.jpg");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->offset, 1048576u);
  EXPECT_EQ(good->size, 24576u);
  // The type comes from the name's extension.
  EXPECT_EQ(TypeOfFoundFile(*good), "jpg");
  // Rejected: a name containing parent steps or a slash, one with no stem, one with no extension,
  // and the empty name.
  for (const char* bad : {"../../etc/passwd.jpg", "a/b.jpg", ".jpg", "noextension", ""})
    EXPECT_FALSE(file(bad)) << bad;
  // When serialised, the recovered location goes into "path" and "dir" stays empty.
  EXPECT_EQ(FoundFileToJson(*good, "/out/jpg/2048.jpg"),
            R"({"name":"2048.jpg","dir":"","path":"/out/jpg/2048.jpg","offset":1048576,"size":24576,"block_size":512})");
}

TEST(CliOutputFolder, MissingFileOrScannedImageFolderIsRefused) {
  ScratchDir scratch;
  WriteFile(scratch / "card.img", std::string(4096, 'x'));
  WriteFile(scratch / "plain", "x");
  std::filesystem::create_directories(scratch / "out");
  // A non-empty string is the refusal reason; an empty one means the folder is accepted.
  EXPECT_NE(CheckOutputFolder(scratch / "missing", scratch / "card.img", ""), "");
  EXPECT_NE(CheckOutputFolder(scratch / "plain", scratch / "card.img", ""), "");
  EXPECT_EQ(CheckOutputFolder(scratch / "out", scratch / "card.img", ""), "");
  // A listed partition mounted where the folder lies.
  EXPECT_NE(CheckOutputFolder(scratch / "out", "/dev/sdz9", scratch.path()), "");
}

// Returns how many start tags carry the given name. The parser is created with a space as
// namespace separator, so expat reports names as "URI localname", and callers must pass that form.
// On a parse error the message goes to *error and the count so far is still returned. On success
// *error is left untouched.
int CountElements(const std::string& xml, const std::string& name, std::string* error) {
  struct State {
    std::string name;
    int count = 0;
  } state{name, 0};
  XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
  XML_SetUserData(parser, &state);
  // A captureless lambda converts to the plain function pointer that expat expects.
  XML_SetStartElementHandler(parser, [](void* user, const XML_Char* element, const XML_Char**) {
    auto* s = static_cast<State*>(user);
    if (s->name == element) ++s->count;
  });
  // The whole document goes in a single call, so the final flag is 1.
  if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR) {
    *error = XML_ErrorString(XML_GetErrorCode(parser));
  }
  XML_ParserFree(parser);
  return state.count;
}

TEST(CliReport, DfxmlIsWellFormedWithOneFileObjectPerFoundFile) {
  ScanReportData data;
  // The <, > and & in the source check escaping further down.
  data.source = "/img/<odd>&name.img";
  data.command_line = "gleanfield-cli scan \"x\"";
  data.start_time = "2026-01-01T00:00:00Z";
  data.completed = true;
  data.report_folder = "/out";
  FoundFile jpg;
  jpg.name = "2048.jpg";
  jpg.offset = 1048576;
  jpg.size = 24576;
  jpg.recovered_path = "/out/jpg/2048.jpg";
  FoundFile pdf;
  pdf.name = "9.pdf";
  pdf.offset = 4608;
  pdf.size = 10;
  data.files = {jpg, pdf};
  std::string xml = DfxmlReport(data);
  std::string error;
  // The trailing space is the separator, so the strings match expat's "URI localname" names.
  const std::string dfxml = "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML ";
  EXPECT_EQ(CountElements(xml, dfxml + "fileobject", &error), 2);
  EXPECT_EQ(error, "");
  // Every file gets one byte_run, including the PDF that was not recovered.
  EXPECT_EQ(CountElements(xml, dfxml + "byte_run", &error), 2);
  EXPECT_NE(xml.find("<filename>2048.jpg</filename>"), std::string::npos);
  EXPECT_NE(xml.find(R"(img_offset="1048576" len="24576")"), std::string::npos);
  // Recovered paths are written relative to report_folder, so /out/jpg/2048.jpg becomes
  // jpg/2048.jpg.
  EXPECT_NE(xml.find("<gf:recovered_path>jpg/2048.jpg</gf:recovered_path>"), std::string::npos);
  EXPECT_NE(xml.find("&lt;odd&gt;&amp;name.img"), std::string::npos);
  // The file that was not recovered has no recovered path.
  size_t pdf_at = xml.find("<filename>9.pdf</filename>");
  ASSERT_NE(pdf_at, std::string::npos);
  // Searching onward from the PDF's filename excludes the JPG's recovered_path only if the JPG is
  // written before the PDF.
  EXPECT_EQ(xml.find("recovered_path", pdf_at), std::string::npos);
}

TEST(CliReport, ListsOtherTypesHashAndWhyAFileWasNotRecovered) {
  ScanReportData data;
  data.report_folder = "/out";
  FoundFile avi;
  avi.name = "1105.avi";
  avi.size = 380128;
  avi.recovered_path = "/out/avi/1105.avi";
  avi.also_types = {"rif"};
  avi.sha256 = "ab12";
  FoundFile pdf;
  pdf.name = "9.pdf";
  pdf.not_recovered = "no space left in /out (<1 KiB free)";
  data.files = {avi, pdf};
  std::string xml = DfxmlReport(data);
  std::string error;
  EXPECT_EQ(CountElements(xml, "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML "
                               "fileobject", &error), 2);
  EXPECT_EQ(error, "");
  // This also pins the layout: also_type sits on the line right after type, indented four spaces.
  EXPECT_NE(xml.find("<gf:type>avi</gf:type>\n    <gf:also_type>rif</gf:also_type>"),
            std::string::npos) << xml;
  EXPECT_NE(xml.find("<hashdigest type=\"sha256\">ab12</hashdigest>"), std::string::npos) << xml;
  // The reason text is escaped like any other content, so "<" becomes &lt;.
  EXPECT_NE(xml.find("<gf:not_recovered>no space left in /out (&lt;1 KiB free)</gf:not_recovered>"),
            std::string::npos) << xml;
}

TEST(CliReport, WrittenWholeUnderAFreeNameNeverOverAnEarlierReport) {
  ScratchDir scratch;
  ScanReportData data;
  WriteFile(scratch / "report.xml", "an earlier run's report");
  std::string error;
  // report.xml is already taken, so successive runs pick report-2.xml and then report-3.xml.
  EXPECT_EQ(WriteDfxmlReport(scratch.path(), data, &error), scratch / "report-2.xml") << error;
  EXPECT_EQ(WriteDfxmlReport(scratch.path(), data, &error), scratch / "report-3.xml") << error;
  EXPECT_EQ(gf::test::ReadFile(scratch / "report.xml"), "an earlier run's report");
  EXPECT_EQ(gf::test::ReadFile(scratch / "report-2.xml"), DfxmlReport(data));
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    (void)entry;
    ++entries;
  }
  // Three entries (the earlier report and two new ones) show that no temporary file was left
  // behind.
  EXPECT_EQ(entries, 3u) << "a temporary file was left behind";
  // A folder that does not exist gives an empty path, and the error names the folder.
  EXPECT_EQ(WriteDfxmlReport(scratch / "missing", data, &error), "");
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

// Sets only the name, offset and size. Every other field keeps FoundFile's defaults.
FoundFile Found(const std::string& name, uint64_t offset, uint64_t size) {
  FoundFile file;
  file.name = name;
  file.offset = offset;
  file.size = size;
  return file;
}

// Same offset and size means the same bytes. The container types rif and ole give way to avi or
// doc in either order, and the losing type lands in also_types. Between two specific types the
// first stays. A different size means a separate file. The kept list follows where each byte range
// first appeared: 8.rif came before 9.jpg, so 8.avi stays first.
TEST(CliRecoveryBatch, SameBytesUnderTwoTypesAreKeptOnceUnderTheSpecificType) {
  struct Case {
    const char* what;
    std::vector<FoundFile> found;
    std::vector<std::string> kept;       // names, in order
    std::vector<std::string> also_first;  // also_types of the first kept
  };
  const std::vector<Case> cases = {
      {"identical reports of an AVI (avi and rif)",
       {Found("1105.avi", 565760, 380128), Found("1105.avi", 565760, 380128)}, {"1105.avi"},
       {"rif"}},
      {"container first, specific second",
       {Found("8.rif", 4096, 100), Found("9.jpg", 0, 5), Found("8.avi", 4096, 100)},
       {"8.avi", "9.jpg"}, {"rif"}},
      {"specific first, container second",
       {Found("8.doc", 4096, 100), Found("8.ole", 4096, 100)}, {"8.doc"}, {"ole"}},
      {"same offset, other size: two files",
       {Found("8.jpg", 4096, 100), Found("8.jpg", 4096, 200)}, {"8.jpg", "8.jpg"}, {}},
      {"two specific types: the first stays",
       {Found("8.wav", 4096, 100), Found("8.avi", 4096, 100)}, {"8.wav"}, {"avi"}},
  };
  for (const Case& c : cases) {
    std::vector<FoundFile> kept = OneFilePerByteRange(c.found);
    std::vector<std::string> names;
    for (const FoundFile& file : kept) names.push_back(file.name);
    EXPECT_EQ(names, c.kept) << c.what;
    // This stops the case before front() could be called on an empty result.
    ASSERT_FALSE(kept.empty()) << c.what;
    EXPECT_EQ(kept.front().also_types, c.also_first) << c.what;
  }
}

TEST(CliRecoveryBatch, FreeSpaceCheckCountsWholeBlocksAndTheReport) {
  ScratchDir scratch;
  // With no files, only the report reserve is needed.
  std::optional<SpaceCheck> none = CheckFreeSpace(scratch.path(), {});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->needed, ReportReserveBytes(0));
  std::optional<SpaceCheck> two = CheckFreeSpace(scratch.path(), {Found("1.jpg", 0, 1), Found("2.jpg", 0, 1)});
  ASSERT_TRUE(two);
  // Two 1-byte files need more than the reserve plus two bytes, since each rounds up to a whole
  // block.
  EXPECT_GT(two->needed, ReportReserveBytes(2) + 1) << "each file takes at least a block";
  // 2^62 bytes exceeds any real free space, so fits() must be false. A missing folder gives
  // nullopt.
  std::optional<SpaceCheck> huge = CheckFreeSpace(scratch.path(), {Found("1.mov", 0, 1ull << 62)});
  ASSERT_TRUE(huge);
  EXPECT_FALSE(huge->fits());
  EXPECT_FALSE(CheckFreeSpace(scratch / "missing", {}));
}

TEST(CliProgress, PlainLinesWhenNotATerminalBarOtherwiseAndNeverBackwards) {
  char* text = nullptr;
  size_t size = 0;
  // open_memstream collects the output in memory. text and size are valid after fclose, and the
  // buffer must then be freed.
  FILE* out = open_memstream(&text, &size);
  ProgressDisplay plain(out, false);
  plain.FileFound("jpg");
  plain.FileFound("jpg");
  plain.FileFound("pdf");
  plain.Percent(37);
  // The percentage never goes backwards, so 12 after 37 is not printed.
  plain.Percent(12);  // overtaken by the 37 on its way
  ProgressDisplay bar(out, true);
  bar.FileFound("png");
  bar.Percent(50);
  bar.Finish();
  fclose(out);
  std::string written(text, size);
  free(text);
  // The plain line gives the percentage, the total found, and a count per type.
  EXPECT_NE(written.find("progress 37%, 3 files found (jpg 2, pdf 1)\n"), std::string::npos)
      << written;
  EXPECT_EQ(written.find("progress 12%"), std::string::npos) << written;
  // The bar is 30 characters wide, so 50% fills 15 of them. The leading \r redraws over the same
  // line.
  EXPECT_NE(written.find("\r[###############---------------]  50%  1 files: png 1"),
            std::string::npos)
      << written;
}

TEST(CliProgress, BarShowsThroughputAndTimeLeftOnceTheScanHasRunAMoment) {
  double now = 100.0;
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  // An injected clock makes the elapsed times exact.
  ProgressDisplay bar(out, true, [&now] { return now; });
  bar.SetTotalBytes(1000ull << 20);  // 1000 MiB
  bar.Percent(1);
  // No time has passed since the start at 100, so no rate is shown.
  EXPECT_EQ(bar.SpeedText(), "") << "too early to say";
  now += 10;
  bar.Percent(25);  // 250 MiB in 10 s
  // 25% of 1000 MiB is 250 MiB in 10 s, which is 25.0 MiB/s. The remaining 750 MiB at that rate
  // takes 30 s.
  EXPECT_EQ(bar.SpeedText(), "25.0 MiB/s, 0:30 left");
  now += 3590;
  bar.Percent(50);
  // The rate is averaged from the start at 100. 500 MiB over 3600 s is 500×1024/3600 ≈ 142.2
  // KiB/s, and the remaining 500 MiB needs another 3600 s, shown as 1:00:00.
  EXPECT_EQ(bar.SpeedText(), "142.2 KiB/s, 1:00:00 left");
  fclose(out);
  std::string written(text, size);
  free(text);
  EXPECT_NE(written.find("]  25%  25.0 MiB/s, 0:30 left  0 files"), std::string::npos) << written;
  // No total byte count is set, so no throughput can be shown even after time has passed.
  ProgressDisplay unknown_size(stdout, true, [&now] { return now; });
  now += 10;
  unknown_size.Percent(50);
  EXPECT_EQ(unknown_size.SpeedText(), "");
}

}  // namespace
