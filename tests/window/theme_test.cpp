/*
 * Checks the shipped theme's pictures and the script that builds the theme archive. The fixture
 * points the install folder at the build tree, so picture names resolve there. One test loads
 * every picture the windows use. Another checks that the state variants share sizes, that four
 * content cards and their label fit an 800-wide page, and that the stretched middle slice of the
 * big button is uniform. The last test reruns the theme script and demands an archive identical
 * byte for byte to the shipped one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <wx/bitmap.h>

#include "common/app_util.h"
#include "common/image_util.h"
#include "domain/domain_face.h"
#include "../common/wx_test_env.h"

namespace {

const std::string kInstallFolder = std::string(GF_BINARY_DIR) + "/gleanfield";

class ShippedThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { AppUtil::SetInstallDirectory(kInstallFolder); }
  void TearDown() override { AppUtil::SetInstallDirectory(""); }
  // Loads a PNG by its theme-relative name through ImageUtil; a missing file gives a bitmap whose
  // IsOk is false.
  static wxBitmap Picture(const char* name) {
    return ImageUtil::GetBitmapResource(name, wxBITMAP_TYPE_PNG);
  }
};

TEST_F(ShippedThemeTest, EveryPictureTheWindowsReadIsThere) {
  const char* names[] = {
      "image/base/bg.png", "application/application.png", "image/toolbar/home-normal.png",
      "image/toolbar/home-current.png", "image/toolbar/home-pressed.png",
      "image/toolbar/help-normal.png", "image/toolbar/help-current.png",
      "image/toolbar/help-pressed.png", "image/content/all-normal.png",
      "image/content/all-pressed.png", "image/content/photo-normal.png",
      "image/content/photo-pressed.png", "image/content/media-normal.png",
      "image/content/media-pressed.png", "image/content/document-normal.png",
      "image/content/document-pressed.png", "image/base/big-normal.png",
      "image/base/big-current.png", "image/base/big-pressed.png", "image/base/disk.png",
      "image/base/folder-20.png", "image/base/file-20.png", "image/base/search.png",
      "image/base/usb.png"};
  for (const char* name : names) EXPECT_TRUE(Picture(name).IsOk()) << name;
}

TEST_F(ShippedThemeTest, PicturesFitTogether) {
  // The background picture fills the whole 800×560 page.
  EXPECT_EQ(Picture("image/base/bg.png").GetSize(), wxSize(800, 560));

  // Every kind's normal and pressed card must match all-normal's size so the row of cards lines
  // up.
  const wxSize card = Picture("image/content/all-normal.png").GetSize();
  for (const char* kind : {"all", "photo", "media", "document"}) {
    for (const char* state : {"normal", "pressed"}) {
      EXPECT_EQ(Picture(wxString::Format("image/content/%s-%s.png", kind, state)).GetSize(), card)
          << kind << " " << state;
    }
  }
  EXPECT_GT(card.y, 164 + 20) << "room for the label drawn at y 164";
  // A left margin of 34, four cards and three gaps of 22 must fit in 800 pixels; for example, a
  // card 175 wide sums to exactly 800.
  EXPECT_LE(34 + 4 * card.x + 3 * 22, 800) << "four cards fit the page";

  const wxSize tool = Picture("image/toolbar/home-normal.png").GetSize();
  for (const char* name : {"home", "help"}) {
    for (const char* state : {"normal", "current", "pressed"}) {
      EXPECT_EQ(Picture(wxString::Format("image/toolbar/%s-%s.png", name, state)).GetSize(), tool);
    }
  }

  // LoadFace returns 0 on success and fills gFaceConfigMap, which the crop and toolbar checks
  // below read.
  ASSERT_EQ(DomainFace::LoadFace(kInstallFolder + "/Themes/face.xml"), 0);
  const wxSize big = Picture("image/base/big-normal.png").GetSize();
  for (const char* state : {"current", "pressed"}) {
    EXPECT_EQ(Picture(wxString::Format("image/base/big-%s.png", state)).GetSize(), big);
  }
  const wxRect crop = gFaceConfigMap["/face/base-button/big-button-crop"];
  // The columns from crop.x + crop.width to the picture's right edge form the right cap, and there
  // must be at least one of them.
  EXPECT_LT(crop.x + crop.width, big.x) << "the right cap is not empty";
  // The middle slice repeats: every column of it must be the same.
  const wxImage normal = Picture("image/base/big-normal.png").ConvertToImage();
  // Each column of the slice is compared with column crop.x in green and alpha only, row by row.
  for (int x = crop.x; x < crop.x + crop.width; ++x) {
    for (int y = 0; y < big.y; ++y) {
      EXPECT_EQ(normal.GetGreen(x, y), normal.GetGreen(crop.x, y)) << x << "," << y;
      EXPECT_EQ(normal.GetAlpha(x, y), normal.GetAlpha(crop.x, y)) << x << "," << y;
    }
  }
  // The toolbar buttons and their labels fit the band.
  const wxRect home = gFaceConfigMap["/face/toolwindow/home-button"];
  // A toolbar button placed at home.y must end within the band's height.
  EXPECT_LE(home.y + tool.y, gFaceConfigMap["/face/toolwindow"].height);
  EXPECT_EQ(Picture("image/base/folder-20.png").GetSize(), wxSize(20, 20));
  EXPECT_EQ(Picture("image/base/file-20.png").GetSize(), wxSize(20, 20));
  // Clearing the map stops the loaded theme from leaking into tests that expect it empty.
  gFaceConfigMap.clear();
}

// Reads a whole file as raw bytes; a missing file yields an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ThemeScriptTest, ArchiveIsTheSameByteForByteOnEveryRun) {
  gf_test::ScratchDir scratch;
  const std::string script = std::string(GF_SOURCE_DIR) + "/tools/theme/make_theme.py";
  const std::string zip = scratch.path() + "/again.zip";
  ASSERT_EQ(std::system((std::string(GF_PYTHON) + " " + script + " --zip " + zip).c_str()), 0);
  const std::string shipped = ReadAll(kInstallFolder + "/Themes/default.zip");
  // Stops two missing archives, both read as empty, from comparing equal.
  ASSERT_FALSE(shipped.empty());
  // Using == inside EXPECT_TRUE means a failure prints only the message, not both archives' bytes.
  EXPECT_TRUE(ReadAll(zip) == shipped) << "the theme archive is not reproducible";
}

}  // namespace
