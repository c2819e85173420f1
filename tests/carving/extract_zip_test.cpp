/*
 * Checks the zip type and the document kinds it recognises, on real samples and on archives built
 * here. BuildZip writes stored members, optional data descriptors, a central directory and an end
 * record, so every size and offset is exact. The parameterised suite places each archive in an
 * image and expects the folder and extension that each type list reports, while ReportedLength
 * calls the extractor directly to check where an archive ends with comments, descriptors, nested
 * archives, long names and short or damaged buffers.
 */
#include "extractor_harness.h"

namespace {

using namespace carving_test;

struct Entry {
  std::string name;
  Bytes data;
  bool descriptor = false;  // sizes follow the data (flag bit 3)
};

// Appends the low `width` bytes of `value`, least significant first; for example 0x0102 with width
// 2 appends 0x02 then 0x01.
void PutLe(Bytes* out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A stored (uncompressed) ZIP archive with a central directory and an end
// record; CRCs are left zero, as the extractor does not read them.
Bytes BuildZip(const std::vector<Entry>& entries, const std::string& comment = "") {
  Bytes zip;
  std::vector<uint32_t> offsets;
  for (const Entry& e : entries) {
    // Each local header's start is kept for the central directory's offset fields.
    offsets.push_back(static_cast<uint32_t>(zip.size()));
    Append(&zip, "PK\x03\x04");
    // Version needed 20, then flags with bit 3 (value 8) for a streamed member, whose local sizes
    // are written as zero and carried by the descriptor instead.
    PutLe(&zip, 20, 2);
    PutLe(&zip, e.descriptor ? 8 : 0, 2);
    PutLe(&zip, 0, 2);  // stored
    PutLe(&zip, 0, 4);  // time, date
    PutLe(&zip, 0, 4);  // crc
    PutLe(&zip, e.descriptor ? 0 : e.data.size(), 4);
    PutLe(&zip, e.descriptor ? 0 : e.data.size(), 4);
    // Name length, then a zero extra-field length, ending the 30-byte fixed header; the name
    // length lies at offset 26 and the extra length at 28.
    PutLe(&zip, e.name.size(), 2);
    PutLe(&zip, 0, 2);
    Append(&zip, e.name);
    zip.insert(zip.end(), e.data.begin(), e.data.end());
    if (e.descriptor) {
      // Data descriptor: signature, CRC, then compressed and uncompressed sizes, both the stored
      // length.
      Append(&zip, "PK\x07\x08");
      PutLe(&zip, 0, 4);
      PutLe(&zip, e.data.size(), 4);
      PutLe(&zip, e.data.size(), 4);
    }
  }
  // The central directory starts here; unlike the local headers, its entries always carry the real
  // sizes and each member's recorded offset.
  uint32_t directory = static_cast<uint32_t>(zip.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    Append(&zip, "PK\x01\x02");
    PutLe(&zip, 20, 2);
    PutLe(&zip, 20, 2);
    PutLe(&zip, e.descriptor ? 8 : 0, 2);
    PutLe(&zip, 0, 2);
    PutLe(&zip, 0, 4);
    PutLe(&zip, 0, 4);
    PutLe(&zip, e.data.size(), 4);
    PutLe(&zip, e.data.size(), 4);
    PutLe(&zip, e.name.size(), 2);
    PutLe(&zip, 0, 2);  // extra
    PutLe(&zip, 0, 2);  // comment
    PutLe(&zip, 0, 2);  // disk
    PutLe(&zip, 0, 2);  // internal attributes
    PutLe(&zip, 0, 4);  // external attributes
    PutLe(&zip, offsets[i], 4);
    Append(&zip, e.name);
  }
  uint32_t directory_size = static_cast<uint32_t>(zip.size()) - directory;
  // End record: two zero disk numbers, the entry count on this disk and in total, directory size
  // and offset, then the comment length and bytes; with no comment it is 22 bytes long.
  Append(&zip, "PK\x05\x06");
  PutLe(&zip, 0, 4);
  PutLe(&zip, entries.size(), 2);
  PutLe(&zip, entries.size(), 2);
  PutLe(&zip, directory_size, 4);
  PutLe(&zip, directory, 4);
  PutLe(&zip, comment.size(), 2);
  Append(&zip, comment);
  return zip;
}

Bytes Filler(size_t size) {
  Bytes bytes(size);
  // Letters a to z repeating, so the filler can hold no ZIP signature, whose last two bytes are
  // not letters.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
  return bytes;
}

Bytes OfficeDocument(const std::string& program) {
  // A StarOffice-style document whose first member is an uncompressed mimetype naming the program.
  return BuildZip({{"mimetype", Text("application/vnd.sun.xml." + program)},
                   {"content.xml", Filler(300)},
                   {"styles.xml", Filler(200)}});
}

// An OpenDocument file of the given kind: its stored mimetype first.
Bytes OpenDocument(const std::string& kind) {
  return BuildZip({{"mimetype", Text("application/vnd.oasis.opendocument." + kind)},
                   {"content.xml", Filler(300)}});
}

struct KindCase {
  std::string label;
  Bytes archive;
  const char* types;
  std::vector<std::pair<std::string, std::string>> expected;  // folder, extension
};

std::vector<KindCase> KindCases() {
  Bytes real_zip = ReadSample("animatedgifs_historicaldates.zip");
  Bytes star_writer = ReadSample("testStarOffice-6.0-writer.sxw");  // content.xml first
  Bytes abiword = ReadSample("abiword-simple.sxw");                 // mimetype compressed
  Bytes odt = ReadSample("lo-SampleDoc.odt");
  Bytes jar =
      BuildZip({{"META-INF/MANIFEST.MF", Filler(120)}, {"org/demo/Main.class", Filler(400)}});
  // A stored mimetype member first decides the sxw, sxc or sxi kind, each reported only by its own
  // type; when no such kind can be told, as with content.xml first, a compressed mimetype, an
  // OpenDocument template or a draw mimetype, the zip type names it sx. Office Open XML needs both
  // [Content_Types].xml and its parts; either alone stays plain zip.
  return {
      {"zip", real_zip, "zip", {{"zip", "zip"}}},
      {"zip_not_sxw", real_zip, "sxw", {}},
      {"content_xml_first", star_writer, "zip", {{"zip", "sx"}}},
      {"content_xml_first_not_sxw", star_writer, "sxw,sxc,sxi", {}},
      {"abiword_sxw", abiword, "zip", {{"zip", "sx"}}},
      {"opendocument", odt, "zip", {{"zip", "odt"}}},
      {"opendocument_text_template", OpenDocument("text-template"), "zip", {{"zip", "sx"}}},
      {"opendocument_not_sxw", odt, "sxw", {}},
      {"writer_mimetype",
       OfficeDocument("writer"),
       "zip,sxw,sxc",
       {{"zip", "sxw"}, {"sxw", "sxw"}}},
      {"calc_mimetype", OfficeDocument("calc"), "sxw,sxc,sxi", {{"sxc", "sxc"}}},
      {"impress_mimetype", OfficeDocument("impress"), "sxi", {{"sxi", "sxi"}}},
      {"draw_mimetype", OfficeDocument("draw"), "zip,sxw", {{"zip", "sx"}}},
      {"jar", jar, "zip", {{"zip", "jar"}}},
      {"office_open_xml_not_sxw", ReadSample("lo-SampleDoc.docx"), "sxw,sxc,sxi", {}},
      {"content_types_without_parts",
       BuildZip({{"[Content_Types].xml", Filler(100)}, {"data/sheet1.xml", Filler(300)}}),
       "zip",
       {{"zip", "zip"}}},
      {"parts_without_content_types",
       BuildZip({{"word/document.xml", Filler(300)}, {"word/styles.xml", Filler(100)}}),
       "zip",
       {{"zip", "zip"}}},
  };
}

class ZipKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ZipKinds, ReportedWithItsKindUnderTheTypesThatKeepIt) {
  const KindCase& c = GetParam();
  Bytes image(262144, 0);
  // 2048 is block 4, hence the 4. prefix of every expected name.
  Place(&image, 2048, c.archive);
  std::vector<FoundFile> expected;
  for (const auto& [folder, extension] : c.expected)
    expected.push_back({folder, "4." + extension, 2048, c.archive.size()});
  EXPECT_EQ(Scan(image, c.types), expected);
}

INSTANTIATE_TEST_SUITE_P(Archives, ZipKinds, ::testing::ValuesIn(KindCases()),
                         [](const auto& info) { return info.param.label; });

// The archive's length as the zip type reports it at offset 0 of `buffer`.
uint64_t ReportedLength(const Bytes& buffer) {
  TypeRun run({"zip"});
  run.Extract(buffer, 0);
  std::vector<FoundFile> found = run.Found();
  // Zero unless exactly one file was reported, so a missing or doubled report fails the
  // comparison.
  return found.size() == 1 ? found[0].size : 0;
}

TEST(ExtractZip, ArchiveWithCommentEndsAfterItsComment) {
  Bytes zip = ReadSample("animatedgifs_historicaldates.zip");
  const std::string comment = "historical dates, kept for the archive's readers";
  // The end record's last two bytes are its comment length; once it is set and the comment
  // appended, the reported end must include the comment but not the 0x5A padding after it.
  PutLe16(&zip, zip.size() - 2, static_cast<uint16_t>(comment.size()));
  Append(&zip, comment);
  Bytes buffer = zip;
  buffer.resize(zip.size() + 4096, 0x5A);
  EXPECT_EQ(ReportedLength(buffer), zip.size());
}

TEST(ExtractZip, ArchiveWithDataDescriptorsEndsAtItsOwnEndRecord) {
  // Members written as a stream are followed by their data descriptors; a
  // stored inner archive has an end record of its own before the outer one.
  Bytes inner = BuildZip({{"inner.txt", Filler(700)}});
  // The nested archive is a stored member, so its end record lies inside the outer data; the
  // report must reach the outer end record and its "outer" comment.
  Bytes zip = BuildZip(
      {{"a.txt", Filler(900), true}, {"nested.zip", inner, false}, {"b.txt", Filler(1500), true}},
      "outer");
  Bytes buffer = zip;
  buffer.resize(zip.size() + 8192, 0);
  EXPECT_EQ(ReportedLength(buffer), zip.size());
}

TEST(ExtractZip, ArchiveWrittenOverADeletedOneIsFoundAndTheDeletedOneIsNot) {
  Bytes deleted = BuildZip({{"photos/big.raw", Filler(6000)}, {"photos/small.raw", Filler(900)}});
  Bytes later = BuildZip({{"notes.txt", Filler(7000)}, {"more.txt", Filler(700)}});
  Bytes image(262144, 0);
  Place(&image, 0, deleted);
  // 2048 is block 4, inside the deleted archive's first member; only the later archive is
  // expected.
  Place(&image, 2048, later);  // over the deleted archive's first member
  EXPECT_EQ(Scan(image, "zip"), (std::vector<FoundFile>{{"zip", "4.zip", 2048, later.size()}}));
}

TEST(ExtractZip, EntryNamesLongerThan100BytesAreAccepted) {
  std::string deep = "org/apache/commons/lang3/concurrent/locks/";
  deep += "LockingVisitors$ReadWriteLockVisitor$WithAFarTooLongButValidName.class";
  ASSERT_GT(deep.size(), 100u);
  Bytes zip = BuildZip({{deep, Filler(256)}});
  EXPECT_EQ(ReportedLength(zip), zip.size());
}

TEST(ExtractZip, EndRecordPastTheBufferAsksForMore) {
  Bytes zip = BuildZip({{"a.txt", Filler(5000), true}});
  // Dropping the last 10 bytes cuts into the 22-byte end record, so a non-final window must return
  // null rather than report.
  Bytes cut(zip.begin(), zip.end() - 10);
  TypeRun run({"zip"});
  EXPECT_EQ(run.Extract(cut, 0, 0, /*final_window=*/false), nullptr);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractZip, StreamedMemberWhoseExtraFieldRunsPastTheBufferGivesNoFile) {
  Bytes zip = BuildZip({{"a.txt", Filler(300), true}});
  // Offset 28 is the first local header's extra-field length; 0xFFFF points 65535 bytes on, past
  // the archive's end, so under either window any result must stay inside the buffer and no file
  // is reported.
  PutLe16(&zip, 28, 0xFFFF);  // extra field far past the archive's end
  for (bool final_window : {false, true}) {
    TypeRun run({"zip"});
    const uint8_t* next = run.Extract(zip, 0, 0, final_window);
    if (next != nullptr) {
      EXPECT_LE(next, zip.data() + zip.size());
    }
    EXPECT_TRUE(run.Found().empty());
  }
}

TEST(ExtractZip, SameFileWhereverItLiesAroundAChunkBoundary) {
  Bytes zip =
      BuildZip({{"sounds/a.wav", Filler(40000), true}, {"sounds/b.wav", Filler(30000), true}});
  ExpectSameFilesAtEveryPlacement(zip, "zip", {{"zip", "zip"}});
}

TEST(ExtractZip, TruncatedAndDamagedCopiesAreHandled) {
  // Each type also gets the other's sample: the zip type a StarOffice writer file, the sxw type a
  // plain ZIP.
  ExpectDamagedCopiesHandled("zip", ReadSample("testStarOffice-6.0-writer.sxw"));
  ExpectDamagedCopiesHandled("sxw", ReadSample("animatedgifs_historicaldates.zip"));
}

}  // namespace
