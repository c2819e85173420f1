/*
 * Tests small helpers of the application: byte counts as text, folder creation and removal,
 * opening files, the build year, and finding the program's own folder. File system tests work in a
 * scratch folder that goes away afterwards. The last two tests cooperate: the final one reruns
 * this same binary through a symlink, filtered to the one before it, to check that the run folder
 * resolves to the real executable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "common/app_util.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "wx_test_env.h"

namespace {

struct SizeCase {
  unsigned long long bytes;
  const char* text;
};

// Each unit step divides by 1024 and the text keeps one decimal. 1048575 / 1024 = 1023.999 KB
// therefore prints as "1024.0 KB", and terabyte sizes stay in GB, so 5 TiB gives 5120.0 GB.
TEST(FileUtilTest, SizeTextUsesTheLargestUnitUpToGigabytes) {
  const SizeCase cases[] = {
      {0, "0.0 B"},
      {1023, "1023.0 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},  // just below 1 MiB: stays KB, rounds up in the text
      {1048576, "1.0 MB"},
      {5ULL * 1024 * 1024 * 1024 * 1024, "5120.0 GB"},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(FileUtil::ZLGetFormatSizeFromBytes(c.bytes), wxString(c.text)) << c.bytes;
  }
}

// lstat does not follow a symlink, so only a real folder counts.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // Masking with 07777 keeps the permission and special bits; a path that cannot be read gives 0.
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(FileUtilTest, MkdirCreatesOneFolderWithTheGivenMode) {
  gf_test::ScratchDir scratch;
  // A zero umask makes the created mode equal the requested one exactly; the old mask is restored
  // at the end.
  const mode_t old_mask = ::umask(0);
  const std::string folder = scratch.path() + "/photo";
  EXPECT_TRUE(FileUtil::Mkdir(folder, 0750));
  EXPECT_TRUE(IsFolder(folder));
  EXPECT_EQ(ModeOf(folder), 0750u);

  // An existing folder is left as it is; missing parents are not made.
  EXPECT_FALSE(FileUtil::Mkdir(folder, 0777));
  EXPECT_EQ(ModeOf(folder), 0750u);
  // The parent "a" does not exist, and Mkdir neither creates it nor leaves it behind.
  EXPECT_FALSE(FileUtil::Mkdir(scratch.path() + "/a/b", 0777));
  EXPECT_FALSE(IsFolder(scratch.path() + "/a"));
  ::umask(old_mask);
}

// Flag 0 asks for a plain removal, which must fail on a non-empty folder, while
// wxPATH_RMDIR_RECURSIVE removes the folder and everything in it.
TEST(FileUtilTest, RecursiveRmdirRemovesTheFolderWithItsContent) {
  gf_test::ScratchDir scratch;
  const std::string folder = scratch.path() + "/preview";
  ASSERT_TRUE(FileUtil::Mkdir(folder, 0700));
  ASSERT_TRUE(FileUtil::Mkdir(folder + "/jpg", 0700));
  std::ofstream(folder + "/jpg/4096.jpg") << "x";
  EXPECT_FALSE(FileUtil::Rmdir(folder, 0)) << "a plain rmdir must refuse a full folder";
  EXPECT_TRUE(FileUtil::Rmdir(folder, wxPATH_RMDIR_RECURSIVE));
  EXPECT_FALSE(IsFolder(folder));
}

TEST(FileUtilTest, WXfopenOpensExistingFilesOnly) {
  gf_test::ScratchDir scratch;
  const std::string path = scratch.path() + "/face.xml";
  std::ofstream(path) << "<face/>";
  FILE* file = FileUtil::WXfopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_EQ(FileUtil::WXfopen((scratch.path() + "/missing").c_str(), "r"), nullptr);
}

TEST(StringUtilTest, CompileYearIsTheLastFourCharactersOfTheBuildDate) {
  const wxString year = StringUtil::GetCompileYear();
  ASSERT_EQ(year.length(), 4u);
  for (wxUniChar c : year) EXPECT_TRUE(std::isdigit(static_cast<int>(c.GetValue())));
  // A build made before 2024 would fail here.
  EXPECT_GE(std::atoi(year.utf8_str()), 2024);
}

// Backslashes count as separators and the result uses forward slashes. A program at the root or
// without any slash gives an empty folder.
TEST(AppUtilTest, FolderOfExecutableCutsBeforeTheLastSlash) {
  const struct {
    const char* executable;
    const char* folder;
  } cases[] = {
      {"bundle/Contents/MacOS/program", "bundle/Contents/MacOS"},
      {"bundle\\Contents\\MacOS\\program", "bundle/Contents/MacOS"},
      {"/opt/gleanfield/Gleanfield", "/opt/gleanfield"},
      {"/Gleanfield", ""},
      {"Gleanfield", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppUtil::FolderOfExecutable(c.executable), wxString(c.folder)) << c.executable;
  }
}

// The folder is resolved with realpath so it compares equal to a symlink-free run folder; if it
// cannot be resolved, the plain path is used.
std::string TestBinaryFolder() {
  char resolved[4096];
  const std::string folder = std::string(GF_BINARY_DIR) + "/tests/common";
  return ::realpath(folder.c_str(), resolved) ? std::string(resolved) : folder;
}

// Also run through a symlink by the next test: the folder must still be the
// real one, as a launcher link elsewhere must still find the resources.
TEST(AppUtilTest, RunDirectoryIsTheFolderOfTheRealExecutable) {
  EXPECT_EQ(std::string(AppUtil::getAppRunDirectory().utf8_str()), TestBinaryFolder());
  // Setting an install folder overrides the run folder, and an empty one falls back to it again.
  AppUtil::SetInstallDirectory("/opt/theme-root");
  EXPECT_EQ(AppUtil::getInstallDirectory(), wxString("/opt/theme-root"));
  AppUtil::SetInstallDirectory("");
  EXPECT_EQ(AppUtil::getInstallDirectory(), AppUtil::getAppRunDirectory());
}

TEST(AppUtilTest, LauncherSymlinkElsewhereStillFindsTheRealFolder) {
  gf_test::ScratchDir scratch;
  char self[4096];
  // readlink writes no terminator, so one byte is kept free for it.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const std::string link = scratch.path() + "/launcher";
  ASSERT_EQ(::symlink(self, link.c_str()), 0);
  const std::string command =
      link + " --gtest_filter=AppUtilTest.RunDirectoryIsTheFolderOfTheRealExecutable >/dev/null 2>&1";
  // system returns 0 only if the rerun filtered test passed when launched through the link.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
