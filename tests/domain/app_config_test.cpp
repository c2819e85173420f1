/*
 * Tests how InitMacAppConfig picks its folders, with XDG_DATA_HOME, XDG_RUNTIME_DIR and TMPDIR
 * pointed into a per-test scratch folder. The fixture saves every variable it changes, then
 * restores it or unsets it in TearDown. It also clears kAppSupportDir and kAppTempDir before each
 * test, so start-up always picks them afresh. Inspect uses lstat, so a symbolic link reads as a
 * link and not as its target, which lets the tests check that a planted link is never followed.
 * The last test checks the fixed product identity strings and the install paths.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <wx/filefn.h>

#include "common/app_util.h"
#include "domain/app_config.h"
#include "domain/product_info.h"
#include "../common/wx_test_env.h"

namespace {

struct FolderInfo {
  bool is_folder = false;
  bool is_link = false;
  unsigned mode = 0;
  uid_t owner = 0;
};

FolderInfo Inspect(const wxString& path) {
  FolderInfo info;
  struct stat st {};
  // If lstat fails, for example on a missing path, every field keeps its default: not a folder,
  // not a link, mode 0 and owner 0.
  if (::lstat(path.fn_str(), &st) != 0) return info;
  info.is_folder = S_ISDIR(st.st_mode);
  info.is_link = S_ISLNK(st.st_mode);
  // The 07777 mask keeps only the permission, setuid, setgid and sticky bits and drops the file
  // type bits, so a private folder compares equal to 0700u.
  info.mode = st.st_mode & 07777;
  info.owner = st.st_uid;
  return info;
}

// Points the desktop folders at a scratch folder for one test.
class AppConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = scratch_.path() + "/data";
    runtime_ = scratch_.path() + "/run";
    tmp_ = scratch_.path() + "/tmp";
    // Only run and tmp are made here; data is left for start-up to create, as the first test
    // checks through is_folder.
    ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(tmp_.c_str(), 0700), 0);
    Remember("XDG_DATA_HOME", data_);
    Remember("XDG_RUNTIME_DIR", runtime_);
    Remember("TMPDIR", tmp_);
    kAppSupportDir.clear();
    kAppTempDir.clear();
  }
  void TearDown() override {
    RemoveAppTempDir();
    kAppTempDir.clear();
    for (const auto& saved : saved_) {
      if (saved.had) {
        ::setenv(saved.name.c_str(), saved.value.c_str(), 1);
      } else {
        ::unsetenv(saved.name.c_str());
      }
    }
  }
  // Records whether the variable was set, and its old value, before overwriting it, so TearDown
  // can put it back or unset it if it was absent.
  void Remember(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr, old ? old : ""});
    ::setenv(name, value.c_str(), 1);
  }

  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  gf_test::ScratchDir scratch_;
  std::string data_, runtime_, tmp_;
  std::vector<Saved> saved_;
};

TEST_F(AppConfigTest, StartupTwiceFindsItsFoldersAndGoesOn) {
  // LogCounter becomes the active wx log target for the whole test, so any message start-up logs
  // makes the last check fail.
  gf_test::LogCounter log;
  InitMacAppConfig();
  const wxString support = kAppSupportDir;
  const wxString temp = kAppTempDir;
  EXPECT_EQ(support, data_ + "/com.tarnwick.Gleanfield");
  EXPECT_EQ(temp, runtime_ + "/com.tarnwick.Gleanfield");
  // With the globals cleared, the second start-up must find the folders it already made and choose
  // the same paths.
  kAppSupportDir.clear();
  kAppTempDir.clear();
  InitMacAppConfig();
  EXPECT_EQ(kAppSupportDir, support);
  EXPECT_EQ(kAppTempDir, temp);
  EXPECT_TRUE(Inspect(support).is_folder);
  EXPECT_EQ(GetLanguageFilePath(), support + "/language.txt");
  EXPECT_EQ(GetProductWorkingDir(), support);
  EXPECT_EQ(log.count(), 0) << "start-up shows and logs nothing:\n" << log.text();
}

TEST_F(AppConfigTest, TemporaryFolderIsPrivateToTheUser) {
  // Even a folder left open by something else is closed up before use.
  const std::string fixed = runtime_ + "/com.tarnwick.Gleanfield";
  ASSERT_EQ(::mkdir(fixed.c_str(), 0777), 0);
  // chmod after mkdir because the umask may strip bits from the 0777 given to mkdir; this makes
  // the folder truly world-writable.
  ASSERT_EQ(::chmod(fixed.c_str(), 0777), 0);
  InitMacAppConfig();
  const FolderInfo info = Inspect(kAppTempDir);
  EXPECT_EQ(kAppTempDir, wxString(fixed));
  EXPECT_TRUE(info.is_folder);
  // Start-up reuses the existing folder but must narrow it to 0700 and it must belong to the
  // effective user.
  EXPECT_EQ(info.mode, 0700u);
  EXPECT_EQ(info.owner, ::geteuid());
}

TEST_F(AppConfigTest, PlantedLinkIsNeverUsedAsTheTemporaryFolder) {
  const std::string target = scratch_.path() + "/elsewhere";
  ASSERT_EQ(::mkdir(target.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0777), 0);
  const std::string fixed = runtime_ + "/com.tarnwick.Gleanfield";
  // A link at the fixed name must make start-up fall back to a new folder under TMPDIR, named with
  // a dash and a suffix.
  ASSERT_EQ(::symlink(target.c_str(), fixed.c_str()), 0);
  InitMacAppConfig();
  EXPECT_NE(kAppTempDir, wxString(fixed));
  EXPECT_TRUE(kAppTempDir.StartsWith(tmp_ + "/com.tarnwick.Gleanfield-")) << kAppTempDir;
  EXPECT_EQ(Inspect(kAppTempDir).mode, 0700u);
  // Masking with 0777 compares only the permission bits of the target folder.
  EXPECT_EQ(Inspect(target).mode & 0777, 0777u) << "the link's target is left alone";
}

TEST_F(AppConfigTest, WithoutRuntimeFolderAFreshPrivateFolderIsMadeAndRemoved) {
  ::unsetenv("XDG_RUNTIME_DIR");
  InitMacAppConfig();
  const wxString first = kAppTempDir;
  EXPECT_TRUE(first.StartsWith(tmp_ + "/com.tarnwick.Gleanfield-")) << first;
  EXPECT_EQ(Inspect(first).mode, 0700u);
  RemoveAppTempDir();
  EXPECT_FALSE(wxDirExists(first));
  kAppTempDir.clear();
  InitMacAppConfig();
  // After the first folder is removed, a second start-up must produce a different name.
  EXPECT_NE(kAppTempDir, first) << "each run gets its own fresh folder";
}

TEST(ProductInfoTest, IdentityIsFixed) {
  EXPECT_EQ(GetProductAlias(), "Tarnwick Gleanfield for Linux");
  EXPECT_EQ(GetWholeProductAlias(), "Tarnwick Gleanfield for Linux");
  EXPECT_EQ(GetProductVersion(), "3.2.19");
  EXPECT_TRUE(IsSupportFixedDisk());
  EXPECT_EQ(GetProductBundleId(), "com.tarnwick.Gleanfield");
  // Both the option file and the face file lie under AppUtil::getInstallDirectory().
  EXPECT_EQ(GetProductOptionFile(), AppUtil::getInstallDirectory() + "/option.cfg");
  EXPECT_EQ(GetProductFaceFile(), AppUtil::getInstallDirectory() + "/Themes/face.xml");
}

}  // namespace
