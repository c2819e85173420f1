/*
 * Checks the carver for QuickTime and ISO movies, taken from real samples or built atom by atom
 * with AddAtom. A movie runs from its first atom across atoms of known types, ends before the
 * first unknown one, and must hold media data to be reported. The cases set which types, mov or
 * vjpeg, report which first atoms. They show that a newer movie written inside a deleted one's
 * media data is the one found, and that a truncated movie is waited for and then not reported.
 */
#include "extractor_harness.h"

namespace {

using namespace carving_test;

// Appends `value` most significant byte first, the order atom sizes are stored in.
void PutBe32(Bytes* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

// Writes one atom: a 32-bit size that counts its own 8-byte header, the 4-byte type, then
// `payload` patterned bytes, so a payload of 700 gives a 708-byte atom.
void AddAtom(Bytes* movie, const std::string& type, uint32_t payload) {
  PutBe32(movie, payload + 8);
  Append(movie, type);
  for (uint32_t i = 0; i < payload; ++i) movie->push_back(static_cast<uint8_t>(i * 31 + 7));
}

struct MovieCase {
  std::string label;
  Bytes movie;
  const char* types;
  std::vector<std::string> folders;  // where it is reported, as mov
};

std::vector<MovieCase> MovieCases() {
  Bytes iso = ReadSample("ffmpeg_faststart_ftyp_moov_mdat.mov");  // ftyp, moov, free, mdat
  Bytes moov_first = ReadSample("exiftool-QuickTime-moov-first.mov");
  Bytes preview;  // an old QuickTime movie that starts with a preview atom
  AddAtom(&preview, "pnot", 12);
  AddAtom(&preview, "PICT", 300);
  AddAtom(&preview, "moov", 900);
  AddAtom(&preview, "mdat", 5000);
  // An ftyp movie is not a vjpeg one, and the preview movie is reported under mov only, even when
  // both types are asked for.
  return {
      {"ftyp_first_atom", iso, "mov", {"mov"}},
      {"ftyp_is_not_vjpeg", iso, "vjpeg", {}},
      {"moov_first_atom", moov_first, "mov", {"mov"}},
      {"pnot_first_atom", preview, "mov,vjpeg", {"mov"}},
  };
}

class Movies : public ::testing::TestWithParam<MovieCase> {};

TEST_P(Movies, MovieStartingAtABlockIsFound) {
  const MovieCase& c = GetParam();
  Bytes image(1048576, 0);
  Place(&image, 10240, c.movie);
  std::vector<FoundFile> expected;
  for (const std::string& folder : c.folders)
    expected.push_back({folder, "20.mov", 10240, c.movie.size()});
  EXPECT_EQ(Scan(image, c.types), expected);
}

INSTANTIATE_TEST_SUITE_P(RealAndBuiltMovies, Movies, ::testing::ValuesIn(MovieCases()),
                         [](const auto& info) { return info.param.label; });

TEST(ExtractMov, MovieEndsWithTheLastAtomOfAKnownType) {
  Bytes movie;
  AddAtom(&movie, "moov", 700);
  AddAtom(&movie, "free", 100);
  AddAtom(&movie, "mdat", 3000);
  uint64_t movie_size = movie.size();
  // The movie is 708 + 108 + 3008 = 3824 bytes; the unknown "zzzz" atom after it is not part of
  // it.
  AddAtom(&movie, "zzzz", 500);
  TypeRun run({"mov"});
  // The hit is the first atom's type, 4 bytes into the file.
  EXPECT_EQ(run.ExtractPosition(movie, 4), static_cast<int64_t>(movie_size));
  EXPECT_EQ(run.Found(), (std::vector<FoundFile>{{"mov", "0.mov", 0, movie_size}}));
}

TEST(ExtractMov, MovieWithoutMediaDataIsNotReported) {
  Bytes movie;
  AddAtom(&movie, "moov", 700);
  AddAtom(&movie, "free", 100);
  AddAtom(&movie, "zzzz", 500);
  TypeRun run({"mov"});
  // Without an mdat atom nothing is reported, and the scan resumes after the known atoms, at 708 +
  // 108 = 816.
  EXPECT_EQ(run.ExtractPosition(movie, 4), 708 + 108);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractMov, MovieWrittenOverADeletedOneIsFoundAndTheDeletedOneIsNot) {
  Bytes deleted;
  AddAtom(&deleted, "moov", 1000);
  AddAtom(&deleted, "mdat", 60000);
  Bytes later = ReadSample("ffmpeg_faststart_ftyp_moov_mdat.mov");
  Bytes image(1048576, 0);
  Place(&image, 0, deleted);
  // The deleted movie spans 1008 + 60008 bytes from offset 0, so it covers 8192; only the later
  // movie, in block 16, is expected.
  Place(&image, 8192, later);  // inside the deleted movie's media data
  EXPECT_EQ(Scan(image, "mov"), (std::vector<FoundFile>{{"mov", "16.mov", 8192, later.size()}}));
}

TEST(ExtractMov, AtomPastTheBufferAsksForMoreAndIsNotCut) {
  Bytes movie = ReadSample("ffmpeg_faststart_ftyp_moov_mdat.mov");
  Bytes cut(movie.begin(), movie.end() - 100);
  TypeRun run({"mov"});
  // The hit is the first atom's type at 4; with the last 100 bytes missing the run asks for more,
  // and even the final window reports nothing.
  EXPECT_EQ(run.Extract(cut, 4, 0, /*final_window=*/false), nullptr);
  run.Extract(cut, 4, 0, /*final_window=*/true);
  EXPECT_TRUE(run.Found().empty());
}

TEST(ExtractMov, SameFileWhereverItLiesAroundAChunkBoundary) {
  ExpectSameFilesAtEveryPlacement(ReadSample("ffmpeg_faststart_ftyp_moov_mdat.mov"), "mov",
                                  {{"mov", "mov"}});
}

TEST(ExtractMov, TruncatedAndDamagedCopiesAreHandled) {
  for (const Bytes& copy : DamagedCopies(ReadSample("exiftool-QuickTime-moov-first.mov"))) {
    // A copy shorter than 8 bytes cannot hold the size and type that the hit at 4 points into.
    if (copy.size() < 8) continue;
    TypeRun run({"mov"});
    const uint8_t* next = run.Extract(copy, 4);
    if (next != nullptr) {
      // Any resume pointer must stay inside the copy, and every reported file must fit within it.
      EXPECT_LE(next, copy.data() + copy.size());
    }
    for (const FoundFile& file : run.Found()) EXPECT_LE(file.offset + file.size, copy.size());
  }
}

}  // namespace
