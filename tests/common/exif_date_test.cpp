// The date taken read from real camera photos, and JPEG bytes that are cut
// short or damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/exif_date.h"
#include "../cgf/scratch_dir.h"

using gf::test::ReadFile;

namespace {

const std::string kData = GF_TEST_DATA_DIR;

TEST(ExifDate, CameraPhotosGiveTheirDateTakenAndOthersNothing) {
  struct Case {
    std::string file;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"/cli/Canon_40D.jpg", "2008-05-30 15-56-01.jpg"},          // little-endian Exif
      {"/cli/32-lens_data.jpeg", "2012-07-14 16-30-12.jpg"},      // JFIF first, then Exif
      {"/photos/DSCN0010.jpg", "2008-10-22 16-28-39.jpg"},
      {"/photos/nikon-e950.jpg", "2001-04-06 11-51-40.jpg"},
      {"/photos/olympus-d320l.jpg", std::nullopt},                // no Exif block
      {"/cli/poi-simple_image.png", std::nullopt},                // not a JPEG
      {"/cli/no-such-file.jpg", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(gf::DateTakenFileName(kData + c.file), c.name) << c.file;
}

TEST(ExifDate, CutOrDamagedBytesGiveNothingOrTheDateAndNeverReadPastTheirEnd) {
  std::string photo = ReadFile(kData + "/cli/Canon_40D.jpg");
  ASSERT_GT(photo.size(), 2000u);
  size_t whole_from = photo.size();
  for (size_t length = 0; length <= 2000; ++length) {
    // Copied so that AddressSanitizer sees a read past the end.
    std::string cut = photo.substr(0, length);
    std::optional<gf::DateTaken> date = gf::ReadExifDateTaken(cut);
    if (date) {
      EXPECT_EQ(date->year, 2008);
      whole_from = std::min(whole_from, length);
    }
  }
  EXPECT_LT(whole_from, 2000u) << "the date lies in the first 2000 bytes";
  for (size_t at = 0; at < 600; ++at) {
    for (unsigned char flip : {0x01, 0x80, 0xFF}) {
      std::string damaged = photo.substr(0, 2000);
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      gf::ReadExifDateTaken(damaged);
    }
  }
}

TEST(ExifDate, UnsetCameraClockIsNoDate) {
  std::string photo = ReadFile(kData + "/cli/Canon_40D.jpg");
  size_t at = photo.find("2008:05:30 15:56:01");
  ASSERT_NE(at, std::string::npos);
  for (const char* text : {"    :  :     :  :  ", "0000:00:00 00:00:00", "2008:13:30 15:56:01"}) {
    std::string changed = photo;
    // Both copies of the date (original and digitized) get the text.
    for (size_t p = changed.find("2008:05:30 15:56:01"); p != std::string::npos;
         p = changed.find("2008:05:30 15:56:01", p + 1))
      changed.replace(p, 19, text);
    EXPECT_FALSE(gf::ReadExifDateTaken(changed)) << text;
  }
}

}  // namespace
