/*
 * Tests the picture helpers: mask-to-alpha conversion, decoding a file to packed RGB bytes,
 * loading theme pictures out of a zip archive under the install folder, and cutting rectangles
 * from a bitmap. Pictures are built in memory with wxWidgets and saved to a scratch folder. The
 * decoder is fed correct, cut, missing and size-forged PNG files. Theme lookups follow AppUtil's
 * install folder, so that test sets it and resets it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "common/app_util.h"
#include "common/image_util.h"
#include "wx_test_env.h"

namespace {

// Fills the whole w × h picture with one colour.
wxImage SolidImage(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  wxImage image(w, h);
  image.SetRGB(wxRect(0, 0, w, h), r, g, b);
  return image;
}

// Only an exact match with the mask colour becomes transparent, so green 254 stays fully opaque,
// and the mask itself is dropped once alpha is in place.
TEST(ImageUtilTest, MaskToAlphaMakesMaskColourTransparentAndDropsTheMask) {
  wxImage image(3, 1);
  image.SetRGB(0, 0, 0, 255, 0);    // the mask colour
  image.SetRGB(1, 0, 0, 254, 0);    // almost, but not the mask colour
  image.SetRGB(2, 0, 200, 10, 30);
  image.SetMaskColour(0, 255, 0);
  ImageUtil::ConvertMaskToAlpha(image);
  ASSERT_TRUE(image.HasAlpha());
  EXPECT_FALSE(image.HasMask());
  EXPECT_EQ(image.GetAlpha(0, 0), 0);
  EXPECT_EQ(image.GetAlpha(1, 0), 255);
  EXPECT_EQ(image.GetAlpha(2, 0), 255);
}

TEST(ImageUtilTest, TwoByOnePictureDecodesToSixPackedBytes) {
  gf_test::ScratchDir scratch;
  wxImage image(2, 1);
  image.SetRGB(0, 0, 250, 20, 30);
  image.SetRGB(1, 0, 40, 50, 240);
  const wxString path = scratch.path() + "/two.png";
  ASSERT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
  int width = 0;
  int height = 0;
  // The decoded buffer is released with std::free. Rows are packed three bytes per pixel, so a 2 ×
  // 1 picture gives six bytes.
  std::unique_ptr<unsigned char, decltype(&std::free)> rgb(
      ImageUtil::GetImageRGBData(path, &width, &height), &std::free);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 1);
  const unsigned char expected[6] = {250, 20, 30, 40, 50, 240};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rgb.get()[i], expected[i]) << i;
}

TEST(ImageUtilTest, UnreadablePictureDecodesToNothing) {
  gf_test::ScratchDir scratch;
  const std::string garbage = scratch.path() + "/cut.png";
  std::ofstream(garbage) << "\x89PNG\r\n\x1a\n truncated";
  int width = -1;
  int height = -1;
  EXPECT_EQ(ImageUtil::GetImageRGBData(garbage, &width, &height), nullptr);
  EXPECT_EQ(ImageUtil::GetImageRGBData(scratch.path() + "/missing.png", &width, &height), nullptr);
  // Both failures leave the -1 sentinels untouched.
  EXPECT_EQ(width, -1) << "sizes are only written on success";
}

TEST(ImageUtilTest, PictureClaimingAnAbsurdSizeIsNotDecodedButALongThinOneIs) {
  gf_test::ScratchDir scratch;
  const wxString thin = scratch.path() + "/thin.png";
  // A 4000 × 1 picture has an extreme shape but few pixels, so it must still decode.
  ASSERT_TRUE(SolidImage(4000, 1, 1, 2, 3).SaveFile(thin, wxBITMAP_TYPE_PNG));
  int width = 0;
  int height = 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> rgb(
      ImageUtil::GetImageRGBData(thin, &width, &height), &std::free);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(width, 4000);
  EXPECT_EQ(height, 1);

  // The same file with its header claiming 30000 x 30000 pixels (the chunk's
  // checksum no longer matches, which decoders often let pass).
  std::string bytes;
  {
    std::ifstream in(thin.ToStdString(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(bytes.size(), 24u);
  const char huge[8] = {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30};
  // A PNG starts with an 8-byte signature, then the 4-byte length and 4-byte type of its header
  // chunk, so bytes 16 to 23 are the big-endian width and height; 0x7530 is 30000.
  bytes.replace(16, 8, huge, 8);
  const std::string absurd = scratch.path() + "/absurd.png";
  std::ofstream(absurd, std::ios::binary) << bytes;
  width = -1;
  // 30000 × 30000 pixels at three bytes each would need 2.7 billion bytes, and such a claim must
  // yield null without touching the sizes.
  EXPECT_EQ(ImageUtil::GetImageRGBData(absurd, &width, &height), nullptr);
  EXPECT_EQ(width, -1);
}

// A theme archive with one 6 x 4 picture, under `root`/Themes/default.zip.
void WriteThemeArchive(const std::string& root) {
  ASSERT_EQ(std::system(("mkdir -p " + root + "/Themes").c_str()), 0);
  wxMemoryOutputStream png;
  ASSERT_TRUE(SolidImage(6, 4, 43, 144, 104).SaveFile(png, wxBITMAP_TYPE_PNG));
  wxFFileOutputStream file(root + "/Themes/default.zip");
  wxZipOutputStream zip(file);
  // Entry names are the same resource paths that GetBitmapResource is asked for below.
  zip.PutNextEntry("image/base/dot.png");
  const size_t size = png.GetSize();
  std::unique_ptr<char[]> bytes(new char[size]);
  png.CopyTo(bytes.get(), size);
  zip.Write(bytes.get(), size);
  // This entry has a picture's name but holds plain text, so loading it must fail.
  zip.PutNextEntry("image/base/not-a-picture.png");
  zip.Write("plain text", 10);
  ASSERT_TRUE(zip.Close());
}

TEST(ImageUtilTest, ThemePicturesComeFromTheArchiveAndMissingOnesAreSilent) {
  gf_test::ScratchDir scratch;
  WriteThemeArchive(scratch.path());
  // Theme pictures are looked up in Themes/default.zip under the install folder, so pointing that
  // folder at the scratch folder makes the archive written above the one in use.
  AppUtil::SetInstallDirectory(scratch.path());
  gf_test::LogCounter log;

  const wxBitmap dot = ImageUtil::GetBitmapResource("image/base/dot.png", wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(dot.IsOk());
  EXPECT_EQ(dot.GetSize(), wxSize(6, 4));
  std::unique_ptr<wxBitmap> owned(ImageUtil::GetBitmapResourceP("image/base/dot.png",
                                                                wxBITMAP_TYPE_PNG));
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(owned->GetWidth(), 6);

  EXPECT_FALSE(ImageUtil::GetBitmapResource("image/base/missing.png", wxBITMAP_TYPE_PNG).IsOk());
  EXPECT_FALSE(ImageUtil::GetBitmapResource("image/base/not-a-picture.png", wxBITMAP_TYPE_PNG).IsOk());
  EXPECT_EQ(ImageUtil::GetBitmapResourceP("image/base/missing.png", wxBITMAP_TYPE_PNG), nullptr);
  // No archive exists under this folder, so even a picture that exists elsewhere cannot be found.
  AppUtil::SetInstallDirectory(scratch.path() + "/elsewhere");
  EXPECT_FALSE(ImageUtil::GetBitmapResource("image/base/dot.png", wxBITMAP_TYPE_PNG).IsOk());
  // None of the failed lookups above may write to the log.
  EXPECT_EQ(log.count(), 0) << "missing theme pictures must not log:\n" << log.text();
  // Restores the default so later tests use the run folder.
  AppUtil::SetInstallDirectory("");
}

TEST(ImageUtilTest, CuttingTheTopBandKeepsItsPixels) {
  wxImage background(8, 6);
  for (int y = 0; y < 6; ++y) {
    // Red encodes the column and green the row, so any cut can be traced back to its source pixel.
    for (int x = 0; x < 8; ++x) background.SetRGB(x, y, x * 30, y * 40, 7);
  }
  const wxBitmap source(background);
  const wxBitmap band = ImageUtil::GetBackgroundImageFromPosition(source, 0, 0, 8, 2);
  ASSERT_EQ(band.GetSize(), wxSize(8, 2));
  const wxImage cut = band.ConvertToImage();
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(cut.GetRed(x, y), x * 30);
      EXPECT_EQ(cut.GetGreen(x, y), y * 40);
    }
  }
  std::unique_ptr<wxBitmap> rest(ImageUtil::GetBackgroundImageFromPositionP(source, 0, 2, 8, 4));
  ASSERT_NE(rest, nullptr);
  // The cut starting at row 2 has source row 2 as its first row, and 2 × 40 gives green 80.
  EXPECT_EQ(rest->ConvertToImage().GetGreen(3, 0), 80) << "row 2 of the source";
}

TEST(ImageUtilTest, CutsKeepAlphaAndLeaveOutsidePartsTransparent) {
  wxImage picture = SolidImage(4, 4, 10, 20, 30);
  picture.InitAlpha();
  picture.SetAlpha(1, 1, 77);
  // A 6 × 2 cut at (1,1) from a 4 × 4 source covers source columns 1 to 3 with its columns 0 to 2.
  // Cut pixel (0,0) is source (1,1) with alpha 77, (2,1) is an opaque source pixel, and column 4
  // lies past the source's edge.
  const wxImage cut =
      ImageUtil::GetBackgroundImageFromPosition(wxBitmap(picture), 1, 1, 6, 2).ConvertToImage();
  ASSERT_TRUE(cut.HasAlpha());
  EXPECT_EQ(cut.GetAlpha(0, 0), 77);
  EXPECT_EQ(cut.GetAlpha(2, 1), 255);
  EXPECT_EQ(cut.GetAlpha(4, 0), 0) << "beyond the source's right edge";
}

}  // namespace
