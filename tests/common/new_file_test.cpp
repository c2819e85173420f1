// Files that appear only whole and never in place of another.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/new_file.h"
#include "../cgf/scratch_dir.h"

namespace fs = std::filesystem;
using gf::NewFile;
using gf::test::ReadFile;
using gf::test::ScratchDir;
using gf::test::WriteFile;

namespace {

// Sorting makes the comparisons independent of directory iteration order. Hidden entries are
// listed too, which the tests rely on.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(NumberedName, CountsBeforeTheExtension) {
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"2048.jpg", 1, "2048.jpg"},
      {"2048.jpg", 2, "2048 (2).jpg"},
      {"2008-05-30 15-56-01.jpg", 12, "2008-05-30 15-56-01 (12).jpg"},
      {"archive.tar.gz", 3, "archive.tar (3).gz"},
      {"README", 2, "README (2)"},
      {".hidden", 2, ".hidden (2)"},
  };
  for (const auto& [name, attempt, expected] : cases)
    EXPECT_EQ(gf::NumberedName(name, attempt), expected) << name << " " << attempt;
}

// While being written, the new file must not take a visible name. The folder then holds two
// entries, and the unfinished one sorts first because its name starts with a dot. Publish skips
// the taken 8.jpg and lands on 8 (2).jpg, leaving the existing file's content alone. A second
// Publish returns an empty path.
TEST(NewFile, IsHiddenUntilPublishedAndThenTakesTheFirstFreeName) {
  ScratchDir scratch;
  WriteFile(scratch / "8.jpg", "already here");
  std::string error;
  std::unique_ptr<NewFile> file = NewFile::Create(scratch.path(), "8.jpg", &error);
  ASSERT_TRUE(file) << error;
  ASSERT_TRUE(file->WriteAll("new bytes", 9, &error)) << error;
  std::vector<std::string> during = Names(scratch.path());
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0].front(), '.') << "the unfinished file is not hidden: " << during[0];
  EXPECT_EQ(file->Publish(&error), scratch / "8 (2).jpg") << error;
  EXPECT_EQ(Names(scratch.path()), (std::vector<std::string>{"8 (2).jpg", "8.jpg"}));
  EXPECT_EQ(ReadFile(scratch / "8 (2).jpg"), "new bytes");
  EXPECT_EQ(ReadFile(scratch / "8.jpg"), "already here");
  EXPECT_EQ(file->Publish(&error), "") << "published twice";
}

// Dropping the NewFile without publishing must remove its hidden file and leave the folder empty.
// Create in a folder that does not exist fails, and its error names that folder.
TEST(NewFile, UnpublishedFileLeavesNothing) {
  ScratchDir scratch;
  std::string error;
  {
    std::unique_ptr<NewFile> file = NewFile::Create(scratch.path(), "1.pdf", &error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(file->WriteAll("half a", 6, &error));
  }
  EXPECT_TRUE(Names(scratch.path()).empty());
  EXPECT_FALSE(NewFile::Create(scratch / "missing", "1.pdf", &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

TEST(NewFile, PublishedFileKeepsTheUmaskedModeOfANewFile) {
  ScratchDir scratch;
  // umask applies to the whole process, so it is changed only around Create and restored before
  // any assertion could return early. The test expects the mode a new file gets under umask 022.
  mode_t old_mask = umask(022);
  std::string error;
  std::unique_ptr<NewFile> file = NewFile::Create(scratch.path(), "1.png", &error);
  umask(old_mask);
  ASSERT_TRUE(file) << error;
  std::string path = file->Publish(&error);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The lambda gives the target names. Attempt 1 is taken by a regular file and attempt 2 by a
// dangling symlink to victim, so the rename must count the link as taken and go on to (3). victim
// must still not exist afterwards, which shows nothing was written through the link. Renaming a
// source that is already gone gives an empty path.
TEST(RenameToFreeName, NeverReplacesAndFollowsNoLink) {
  ScratchDir scratch;
  WriteFile(scratch / "2048.jpg", "photo");
  WriteFile(scratch / "2008-05-30 15-56-01.jpg", "another photo of that second");
  fs::create_symlink(scratch / "victim", scratch / "2008-05-30 15-56-01 (2).jpg");
  std::string error;
  auto dated = [](int attempt) { return gf::NumberedName("2008-05-30 15-56-01.jpg", attempt); };
  EXPECT_EQ(gf::RenameToFreeName(scratch.path(), "2048.jpg", dated, &error),
            scratch / "2008-05-30 15-56-01 (3).jpg")
      << error;
  EXPECT_EQ(ReadFile(scratch / "2008-05-30 15-56-01 (3).jpg"), "photo");
  EXPECT_EQ(ReadFile(scratch / "2008-05-30 15-56-01.jpg"), "another photo of that second");
  EXPECT_FALSE(fs::exists(scratch / "victim"));
  EXPECT_FALSE(fs::exists(scratch / "2048.jpg"));
  EXPECT_EQ(gf::RenameToFreeName(scratch.path(), "gone.jpg", dated, &error), "");
}

}  // namespace
