// The recovery planner shared by the windowed program and the command-line
// client: one file per byte range, and the free-space figure.
#include "common/recovery_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names the record like a recovered file, from the offset in 512-byte units and the type: offset
// 4096 with type rif gives 8.rif.
gf::PlannedFile Planned(const std::string& type, uint64_t offset, uint64_t size, size_t source) {
  gf::PlannedFile file;
  file.type = type;
  file.name = std::to_string(offset / 512) + "." + type;
  file.offset = offset;
  file.size = size;
  file.source = source;
  return file;
}

// Three records share offset 4096 and size 100, and only one of them is kept. It is typed wav,
// keeps the first wav's source 2 rather than the duplicate's 3 or the container's 0, and lists rif
// in also_types. The jpg record is kept on its own with source 1.
TEST(RecoveryPlan, KeptFilesKeepTheSourceOfTheSpecificType) {
  const std::vector<gf::PlannedFile> kept = gf::OneFilePerByteRange(
      {Planned("rif", 4096, 100, 0), Planned("jpg", 0, 5, 1), Planned("wav", 4096, 100, 2),
       Planned("wav", 4096, 100, 3)});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].type, "wav");
  EXPECT_EQ(kept[0].source, 2u) << "the specific type's record replaces the container's";
  EXPECT_EQ(kept[0].also_types, (std::vector<std::string>{"rif"}));
  EXPECT_EQ(kept[1].source, 1u);
}

// Each size is rounded up to whole blocks. With 512-byte blocks, 1, 512 and 513 bytes need 512 +
// 512 + 1024; with 4096-byte blocks, each takes one block, so 3 * 4096. The reserve is added into
// needed, and fits holds only while needed does not exceed available, so one byte short or one
// byte of reserve is enough to fail.
TEST(RecoveryPlan, FreeSpaceCountsWholeBlocksOfTheProbedFileSystem) {
  struct Case {
    uint64_t block;
    uint64_t available;
    uint64_t reserve;
    uint64_t needed;
    bool fits;
  };
  // Files of 1, 512 and 513 bytes.
  const Case cases[] = {
      {512, 1 << 20, 0, 512 + 512 + 1024, true},
      {4096, 3 * 4096, 0, 3 * 4096, true},
      {4096, 3 * 4096 - 1, 0, 3 * 4096, false},
      {4096, 3 * 4096, 1, 3 * 4096 + 1, false},
  };
  const std::vector<gf::PlannedFile> files = {Planned("jpg", 0, 1, 0), Planned("jpg", 512, 512, 1),
                                              Planned("jpg", 1024, 513, 2)};
  for (const Case& c : cases) {
    std::string asked;
    std::optional<gf::SpaceCheck> check =
        gf::CheckFreeSpace("/out", files, c.reserve, [&](const std::string& folder) {
          asked = folder;
          return std::optional<gf::FolderSpace>(gf::FolderSpace{c.available, c.block});
        });
    ASSERT_TRUE(check);
    EXPECT_EQ(asked, "/out");
    EXPECT_EQ(check->needed, c.needed) << "block " << c.block;
    EXPECT_EQ(check->available, c.available);
    EXPECT_EQ(check->fits(), c.fits) << "block " << c.block << " reserve " << c.reserve;
  }
  // When the probe reports nothing, CheckFreeSpace returns no check at all.
  EXPECT_FALSE(gf::CheckFreeSpace("/out", files, 0, [](const std::string&) {
    return std::optional<gf::FolderSpace>();
  }));
  // Two files of 2^64 - 1 bytes each; their sum must not wrap to a small figure that would fit.
  // This call passes no probe function.
  const std::vector<gf::PlannedFile> huge = {Planned("mov", 0, ~0ull, 0), Planned("mov", 512, ~0ull, 1)};
  std::optional<gf::SpaceCheck> overflow = gf::CheckFreeSpace("/", huge, 0);
  ASSERT_TRUE(overflow);
  EXPECT_FALSE(overflow->fits()) << "a sum past 2^64 must not wrap round";
}

}  // namespace
