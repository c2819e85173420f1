/*
 * Checks the carver for C and C++ sources, both through whole scans of zeroed images and through
 * single TypeRun calls on one buffer. A file found in a scan is named by the 512-byte block it
 * starts at, so a source placed at 2560 comes back as "5.cpp". The tests cover where a run starts
 * (at an "#include" or at a leading comment block), which texts are not reported, how a run that
 * reaches its buffer end waits for the final window, and placements around chunk boundaries.
 */
#include "extractor_harness.h"

namespace {

using namespace carving_test;

TEST(ExtractCpp, SourceFileIsReportedWhole) {
  Bytes source = ReadSample("test_mpmc_q.cpp");
  Bytes image(262144, 0);
  Place(&image, 2560, source);
  EXPECT_EQ(Scan(image, "cpp"), (std::vector<FoundFile>{{"cpp", "5.cpp", 2560, source.size()}}));
}

// Per the test name, a text without "int" is not reported, even though it sits at a block start
// like the other samples.
TEST(ExtractCpp, SourceWithoutIntIsNotReported) {
  Bytes header = ReadSample("locale.h");
  Bytes image(262144, 0);
  Place(&image, 2560, header);
  EXPECT_TRUE(Scan(image, "cpp").empty());
}

TEST(ExtractCpp, RunStartingBeforeTheHitIsReportedFromItsStart) {
  // Comment lines fill the first block; the "#include" lies at a block start.
  Bytes source;
  while (source.size() < 512) Append(&source, "// part of the queue tests\n");
  // Each line is 27 bytes, so 19 lines give 513 and one leading byte is dropped, leaving exactly
  // 512 and putting the sample's "#include" at the next block start; placed at 10240, the hit is
  // in block 21 but the file is expected from block 20.
  uint64_t lead = source.size() - 512;
  source.erase(source.begin(), source.begin() + static_cast<int64_t>(lead));
  source[511] = '\n';
  Bytes rest = ReadSample("test_mpmc_q.cpp");
  source.insert(source.end(), rest.begin(), rest.end());
  Bytes image(262144, 0);
  Place(&image, 10240, source);
  EXPECT_EQ(Scan(image, "cpp"), (std::vector<FoundFile>{{"cpp", "20.cpp", 10240, source.size()}}));
}

TEST(ExtractCpp, IncludeWithoutHeaderNameIsSkipped) {
  Bytes text;
  Append(&text, "#include_guard_is_not_a_directive_at_all\n");
  text.resize(600, 'x');
  TypeRun run({"cpp"});
  // No header name follows the word, so the scan resumes 8 bytes on, just past "#include".
  EXPECT_EQ(run.ExtractPosition(text, 0), 8);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractCpp, RunReachingTheBufferEndAsksForMore) {
  Bytes source = ReadSample("test_mpmc_q.cpp");
  TypeRun run({"cpp"});
  // Outside the final window, a run that reaches the buffer end returns nullptr to ask for more;
  // only the final-window call reports the file.
  EXPECT_EQ(run.Extract(source, 0, 0, /*final_window=*/false), nullptr);
  run.Extract(source, 0, 0, /*final_window=*/true);
  EXPECT_EQ(run.Found(), (std::vector<FoundFile>{{"cpp", "0.cpp", 0, source.size()}}));
}

// A file that opens with its licence comment starts at the comment's block
// when an "#include" follows within 4 KiB; bytes of another file that touch
// it from before do not belong to it.
TEST(ExtractCpp, FileOpeningWithACommentStartsAtIt) {
  Bytes source = ReadSample("libarchive-archive_string_sprintf.c");  // "#include" at 1329
  Bytes image(262144, 0);
  // The stray byte at 10239 touches the file but is left out, so the file still starts at 10240,
  // block 20.
  Place(&image, 10239, Bytes{'x'});
  Place(&image, 10240, source);
  EXPECT_EQ(Scan(image, "cpp"), (std::vector<FoundFile>{{"cpp", "20.cpp", 10240, source.size()}}));
}

// The "#include" lands past the first 4096 bytes, too far from the opening comment, so no file
// starts.
TEST(ExtractCpp, CommentWithoutIncludeWithin4KiBStartsNoFile) {
  Bytes source;
  Append(&source, "/* a long licence */\n");
  while (source.size() < 4096) Append(&source, "// Permission is granted to use this file.\n");
  Append(&source, "#include <stdio.h>\nint main(void) { return 0; }\n");
  Bytes image(262144, 0);
  Place(&image, 10240, source);
  EXPECT_TRUE(Scan(image, "cpp").empty());
}

// The CR LF line ends do not split the source: one file covers the whole sample.
TEST(ExtractCpp, CrLfSourceIsOneRun) {
  Bytes source = ReadSample("expat-example-elements-crlf.c");
  TypeRun run({"cpp"});
  run.Extract(source, 0);
  EXPECT_EQ(run.Found(), (std::vector<FoundFile>{{"cpp", "0.cpp", 0, source.size()}}));
}

TEST(ExtractCpp, SameFileWhereverItLiesAroundAChunkBoundary) {
  ExpectSameFilesAtEveryPlacement(ReadSample("test_mpmc_q.cpp"), "cpp", {{"cpp", "cpp"}});
}

TEST(ExtractCpp, TruncatedAndDamagedCopiesAreHandled) {
  ExpectDamagedCopiesHandled("cpp", ReadSample("test_mpmc_q.cpp"));
  ExpectDamagedCopiesHandled("cpp", ReadSample("zlib-adler32.c"));
}

}  // namespace
