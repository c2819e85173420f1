#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <wx/image.h>

#include "common/app_util.h"
#include "domain/app_config.h"
#include "domain/domain_face.h"
#include "domain/domain_option.h"
#include "window/app_startup.h"
#include "../common/wx_test_env.h"

namespace {

const std::string kInstallFolder = std::string(GF_BINARY_DIR) + "/gleanfield";

class StartupTest : public ::testing::Test {
 protected:
  // Each test gets its own scratch data and runtime folders and an empty theme map, so nothing
  // loaded by an earlier test can satisfy the checks.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (scratch_.path() + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (scratch_.path() + "/run").c_str(), 1);
    ::mkdir((scratch_.path() + "/run").c_str(), 0700);
    AppUtil::SetInstallDirectory(kInstallFolder);
    gFaceConfigMap.clear();
  }
  void TearDown() override {
    // Clearing kAppTempDir after removing the folder makes the next PrepareStartup create a fresh
    // one instead of reusing a stale path.
    RemoveAppTempDir();
    kAppTempDir.clear();
    AppUtil::SetInstallDirectory("");
  }
  gf_test::ScratchDir scratch_;
};

TEST_F(StartupTest, RunsTwiceInARowAndFindsEverything) {
  gf_test::LogCounter log;
  // The second pass in the same process must succeed as well, so leftovers from the first run must
  // not get in its way.
  for (int run = 0; run < 2; ++run) {
    const StartupReport report = PrepareStartup();
    EXPECT_TRUE(report.option_complete) << run;
    EXPECT_TRUE(report.theme_loaded) << run;
    ASSERT_NE(kOption, nullptr);
    EXPECT_TRUE(kOption->GetHelpPage().StartsWith("file://"));
    EXPECT_GT(gFaceConfigMap["/face/toolwindow"].height, 0);
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the folder's place fails the directory
    // check; masking with 07777 also catches setuid, setgid and sticky bits.
    ASSERT_EQ(::lstat(kAppTempDir.fn_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "the temporary folder is private to the user";
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
  // LogCounter counts log messages raised while it lives; any count above zero fails and prints
  // their text.
  EXPECT_EQ(log.count(), 0) << "start-up shows and logs nothing:\n" << log.text();
  delete kOption;
  kOption = nullptr;
}

TEST_F(StartupTest, MissingThemeIsReportedNotHidden) {
  // The scratch folder holds no Themes folder, so both the theme and the option file come up
  // missing.
  AppUtil::SetInstallDirectory(scratch_.path());
  const StartupReport report = PrepareStartup();
  EXPECT_FALSE(report.theme_loaded);
  EXPECT_FALSE(report.option_complete);
  EXPECT_TRUE(MissingThemeMessage().Contains(scratch_.path() + "/Themes/face.xml"));
  delete kOption;
  kOption = nullptr;
}

// The gallery draws every control from the shipped theme and photographs
// itself; its picture must show the theme's colours where the controls are.
TEST(WidgetGalleryTest, ScreenshotShowsTheKitInTheThemesColours) {
  gf_test::ScratchDir scratch;
  const std::string shot = scratch.path() + "/gallery.png";
  const std::string command = std::string(GF_GALLERY) + " --screenshot " + shot;
  // The gallery runs as its own program; a non-zero exit status fails before any picture is read.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  wxImage image;
  ASSERT_TRUE(image.LoadFile(shot, wxBITMAP_TYPE_PNG));
  EXPECT_EQ(image.GetSize(), wxSize(800, 720));
  const struct {
    int x, y;
    unsigned char r, g, b;
    const char* what;
  } probes[] = {
      {6, 6, 43, 144, 104, "toolbar band"},
      {12, 160, 243, 246, 244, "page colour"},
      {36, 112, 43, 144, 104, "normal word button"},
      {146, 112, 52, 162, 119, "hover word button"},
      {256, 112, 31, 112, 80, "pressed word button"},
      {36, 680, 43, 144, 104, "footer button"},
      {234, 320, 255, 255, 255, "unticked file-kind card"},
  };
  // Each colour channel may be up to 2 away from the expected value.
  for (const auto& p : probes) {
    EXPECT_NEAR(image.GetRed(p.x, p.y), p.r, 2) << p.what;
    EXPECT_NEAR(image.GetGreen(p.x, p.y), p.g, 2) << p.what;
    EXPECT_NEAR(image.GetBlue(p.x, p.y), p.b, 2) << p.what;
  }
  // The disabled button is greyed: its colour is not the normal green.
  EXPECT_GT(std::abs(image.GetGreen(366, 112) - 144), 12);
  // Transparent text and link on the green picture: the picture shows
  // inside their rectangles, not a solid control background.
  for (const wxPoint& inside : {wxPoint(657, 559), wxPoint(657, 583)}) {
    // Green exceeding red by more than 60 means the green picture shows through the control; an
    // opaque white or grey background fails this.
    const int red = image.GetRed(inside.x, inside.y);
    const int green = image.GetGreen(inside.x, inside.y);
    EXPECT_GT(green - red, 60) << "at " << inside.x << "," << inside.y;
  }
}

}  // namespace
