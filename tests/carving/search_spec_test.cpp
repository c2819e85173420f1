/*
 * Tests the carving engine's file-type table and its byte search. A Registration fixture gives
 * each test a fresh scan state whose type entries become folders under one partition node, so
 * tests can read back both the extensions and the folders. The table tests register types through
 * the command line, the full set, or one name at a time, and check names, sizes, markers and the
 * entry limit. The search tests build a skip table with init_bm_table, then check memwildcardcmp
 * and bm_search against fixed cases and against a brute-force compare over random data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "carve/kinds.h"
#include "carving/scan_state.h"
#include "carving/scanner.h"
#include "carving/search_spec.h"

namespace {

struct Registration {
  sPodDir partition;
  // Holds the scan state that set_search_def and process_command_line write into.
  std::unique_ptr<ScanState> state = std::make_unique<ScanState>();
  Registration() {
    initialize_state(state.get());
    // Set after initialize_state, so each registered type's folder is hung under this partition
    // node.
    state->partition_folder = &partition;
  }
  // Folder names in sibling order, which the tests expect to match the registration order.
  std::vector<std::string> Folders() const {
    std::vector<std::string> names;
    for (sPodDir* f = partition.first_child; f; f = f->next) names.push_back(f->name);
    return names;
  }
  std::vector<std::string> Extensions() const {
    std::vector<std::string> names;
    for (int i = 0; i < state->spec_count; ++i) names.push_back(state->search_spec[i].extension);
    return names;
  }
};

// Lets text literals be passed to the byte-oriented search functions.
const uint8_t* U(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST(SearchSpecTable, AllKindsRegisterTwentyOneTypesWithTheirFoldersInListOrder) {
  Registration run;
  std::vector<std::string> inputs;
  // Kinds 1|2|4 is 7, which requests all three type groups in one list.
  std::string error, list = carve::TypeListForKinds(1 | 2 | 4);
  const char* argv[] = {"search", "-q", "-t", list.c_str()};
  ASSERT_TRUE(process_command_line(4, argv, run.state.get(), &inputs, &error)) << error;
  // "mov" appears twice because two requested names register that extension, and each gets its own
  // entry and folder.
  std::vector<std::string> expected = {"jpg", "png", "gif", "bmp", "mpg", "avi", "wmv",
                                       "mov", "wav", "mov", "rif", "pdf", "doc", "htm",
                                       "xls", "ppt", "cpp", "sxw", "sxc", "sxi", "wpd"};
  EXPECT_EQ(run.Extensions(), expected);
  EXPECT_EQ(run.Folders(), expected);
  // Every folder must point back to the partition it was added to.
  for (sPodDir* f = run.partition.first_child; f; f = f->next) EXPECT_EQ(f->parent, &run.partition);
}

TEST(SearchSpecTable, AllSetRegistersFourteenTypesWithItsOwnSizes) {
  Registration run;
  init_all(run.state.get());
  std::vector<std::string> expected = {"jpg", "gif", "bmp", "wmv", "mov", "rif", "htm",
                                       "ole", "zip", "rar", "exe", "png", "mpg", "pdf"};
  EXPECT_EQ(run.Extensions(), expected);
  // Returns max_len of the first entry with this extension, or 0 if none is registered.
  auto max_len_of = [&](const char* ext) {
    for (int i = 0; i < run.state->spec_count; ++i)
      if (run.state->search_spec[i].extension == ext) return run.state->search_spec[i].max_len;
    return uint64_t{0};
  };
  EXPECT_EQ(max_len_of("wmv"), 40 * kMiB);
  EXPECT_EQ(max_len_of("pdf"), 40 * kMiB);
  EXPECT_EQ(max_len_of("ole"), 5 * kMiB);
  EXPECT_EQ(max_len_of("jpg"), 20 * kMiB);
  EXPECT_EQ(max_len_of("zip"), 100 * kMiB);
}

TEST(SearchSpecTable, UnknownAndEmptyNamesAreRefusedWithoutRegistering) {
  Registration run;
  // A return of 0 means refused; neither refusal may add an entry or a folder.
  EXPECT_EQ(set_search_def(run.state.get(), "tiff", 0), 0);
  EXPECT_EQ(set_search_def(run.state.get(), "", 0), 0);
  EXPECT_EQ(run.state->spec_count, 0);
  EXPECT_EQ(run.partition.first_child, nullptr);
  // The alias returns 1 and is stored under its canonical extension.
  EXPECT_EQ(set_search_def(run.state.get(), "jpeg", 0), 1);  // alias
  EXPECT_EQ(run.state->search_spec[0].extension, "jpg");
}

TEST(SearchSpecTable, MarkersOfGifAndPdfAreRegistered) {
  Registration run;
  set_search_def(run.state.get(), "gif", 0);
  set_search_def(run.state.get(), "pdf", 0);
  const SearchSpec& gif = run.state->search_spec[0];
  const SearchSpec& pdf = run.state->search_spec[1];
  ASSERT_EQ(gif.marker_count, 1);
  EXPECT_EQ(gif.markers[0].value, (std::vector<uint8_t>{0, 0, 0x3B}));
  ASSERT_EQ(pdf.marker_count, 4);
  EXPECT_EQ(std::string(pdf.markers[2].value.begin(), pdf.markers[2].value.end()), "/Linearized");
  // A null marker of length zero is accepted and leaves the pdf entry with no markers.
  EXPECT_TRUE(add_marker(run.state.get(), 1, nullptr, 0));
  EXPECT_EQ(run.state->search_spec[1].marker_count, 0);
}

TEST(SearchSpecTable, TableNeverGrowsPastFiftyEntries) {
  Registration run;
  // Duplicates are accepted, so one name is enough to fill the table.
  for (int i = 0; i < kMaxSearchSpecs; ++i) ASSERT_EQ(set_search_def(run.state.get(), "bmp", 0), 1);
  EXPECT_EQ(set_search_def(run.state.get(), "bmp", 0), 0);
  EXPECT_EQ(run.state->spec_count, kMaxSearchSpecs);
}

TEST(SkipTable, EntriesAreDistancesFromTheLastOccurrenceToThePatternEnd) {
  int32_t table[256];
  // The length of "%%EOF" is 5, and the last '%' is at index 1, so its entry is 5-1-1 = 3; bytes
  // absent from the pattern get the full length 5.
  init_bm_table(U("%%EOF"), table, 5, 1, 0);
  EXPECT_EQ(table['%'], 3);
  EXPECT_EQ(table['E'], 2);
  EXPECT_EQ(table['O'], 1);
  EXPECT_EQ(table['F'], 0);
  EXPECT_EQ(table['x'], 5);
  // With case folding, both cases of a letter share one entry: 'h' is at index 1 of "<html",
  // giving 3.
  init_bm_table(U("<html"), table, 5, 0, 0);
  EXPECT_EQ(table['H'], 3);
  EXPECT_EQ(table['h'], 3);
}

struct CompareCase {
  const char* pattern;
  const char* data;
  // 1 compares bytes exactly; 0 folds letter case.
  int case_sensitive;
  bool match;
};

TEST(WildcardCompare, MatchesByTheTypesCaseRuleAndTheWildcard) {
  const CompareCase cases[] = {
      {"<html", "<HTML", 0, true},   {"<html", "<HtMl", 0, true},  {"<html", "<htmk", 0, false},
      {"GIF8", "gif8", 1, false},    {"GIF8", "GIF8", 1, true},    {"G?F8", "GxF8", 1, true},
      {"a[", "A{", 0, false},        {"", "", 1, true},
  };
  for (const CompareCase& c : cases) {
    int result = memwildcardcmp(U(c.pattern), U(c.data), std::strlen(c.pattern), c.case_sensitive);
    EXPECT_EQ(result == 0, c.match) << c.pattern << " vs " << c.data;
  }
  // A mismatch returns the pattern byte minus the data byte at the first difference: 'F' - 'G' is
  // -1.
  EXPECT_EQ(memwildcardcmp(U("GIF8"), U("GIG8"), 4, 1), 'F' - 'G');
}

TEST(ByteSearch, FindsTheFirstMatchOrNone) {
  int32_t table[256];
  init_bm_table(U("%%EOF"), table, 5, 1, 0);
  const char* text = "x%%EO %%EOF tail %%EOF";
  const uint8_t* hay = U(text);
  // The first "%%EOF" begins at index 6, after the near miss "%%EO " at index 1.
  EXPECT_EQ(bm_search(U("%%EOF"), 5, hay, std::strlen(text), table, 1, 1), hay + 6);
  // With a skip of 12 and a pattern of length 5, windows start from 12-4 = 8, so the match at 6 is
  // passed over and the one at 17 is found.
  EXPECT_EQ(bm_search_skipn(U("%%EOF"), 5, hay, std::strlen(text), table, 1, 1, 12), hay + 17);
  // Within the first 10 bytes the second match ends at index 10, so it does not fit.
  EXPECT_EQ(bm_search(U("%%EOF"), 5, hay, 10, table, 1, 1), nullptr);
  // An empty pattern matches at the start of the haystack.
  EXPECT_EQ(bm_search(U("%%EOF"), 0, hay, 10, table, 1, 1), hay);
}

// The search must find exactly what a compare at every window finds, in
// both of its ways (exact needles and those with wildcards or the case rule),
// wherever it starts. A small alphabet makes matches and near misses common.
TEST(ByteSearch, AgreesWithACompareAtEveryWindow) {
  const uint8_t alphabet[] = {0x00, 0xFF, 'a', 'A', 'b', '?', '%', 0x01};
  // A fixed seed makes any failing round reproducible.
  std::mt19937 random(7);
  auto pick = [&] { return alphabet[random() % sizeof alphabet]; };
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> hay(random() % 80);
    for (uint8_t& byte : hay) byte = pick();
    std::vector<uint8_t> needle(1 + random() % 6);
    for (uint8_t& byte : needle) byte = pick();
    const int case_sensitive = static_cast<int>(random() % 2);
    // The start may lie past the end of the haystack, in which case nothing can be found.
    const uint64_t start = random() % 90;
    int32_t table[256];
    init_bm_table(needle.data(), table, static_cast<int32_t>(needle.size()), case_sensitive, 0);

    const uint8_t* expected = nullptr;
    if (needle.size() <= hay.size()) {
      // The start bounds where a window's last byte may fall, so the first window begins needle
      // size minus 1 before it, clamped at 0: start 3 with a 5-byte needle begins at 0.
      for (uint64_t at = std::max<uint64_t>(start, needle.size() - 1) - (needle.size() - 1);
           at + needle.size() <= hay.size(); ++at) {
        if (memwildcardcmp(needle.data(), hay.data() + at, needle.size(), case_sensitive) == 0) {
          expected = hay.data() + at;
          break;
        }
      }
    }
    const uint8_t* found = bm_search_skipn(needle.data(), needle.size(), hay.data(), hay.size(),
                                           table, case_sensitive, 1, start);
    ASSERT_EQ(found, expected) << "round " << round;
  }
}

}  // namespace
