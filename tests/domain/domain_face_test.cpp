/*
 * Tests DomainFace::LoadFace, which fills the global gFaceConfigMap with one wxRect for each
 * element path. As the cases show, every element that has attributes stores a rectangle under its
 * slash-joined path. x, y and width fill those fields, and any other attribute name fills height;
 * values are read like atoi and clamped to the int range. Elements without attributes store
 * nothing. Because the map is global, the fixture clears it before and after each test, and the
 * last test loads the shipped theme and checks the keys and ranges the windows read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "domain/domain_face.h"
#include "domain/face_parser.h"
#include "../common/wx_test_env.h"

namespace {

class DomainFaceTest : public ::testing::Test {
 protected:
  void SetUp() override { gFaceConfigMap.clear(); }
  void TearDown() override { gFaceConfigMap.clear(); }

  // Every call writes the same face.xml in the scratch folder, overwriting the last one.
  std::string WriteFace(const std::string& text) {
    const std::string path = scratch_.path() + "/face.xml";
    // The temporary ofstream is flushed and closed at the end of this statement, before LoadFace
    // reads the file.
    std::ofstream(path) << text;
    return path;
  }

  gf_test::ScratchDir scratch_;
};

// ASSERT inside a void helper returns only from the helper: a missing key skips the value check,
// but the calling test goes on.
void ExpectRect(const char* key, int x, int y, int width, int height) {
  const auto it = gFaceConfigMap.find(key);
  ASSERT_NE(it, gFaceConfigMap.end()) << key;
  EXPECT_EQ(it->second, wxRect(x, y, width, height)) << key;
}

TEST_F(DomainFaceTest, ElementsWithAttributesStoreRectanglesUnderTheirPaths) {
  const std::string path = WriteFace(
      "<?xml version=\"1.0\"?>\n"
      "<face><toolwindow height=\"64\"><logo x=\"12\" y=\"8\"/></toolwindow></face>");
  EXPECT_EQ(DomainFace::LoadFace(path), 0);
  // Only height is given, so x, y and width stay 0; the logo gives x 12 and y 8 with zero size.
  ExpectRect("/face/toolwindow", 0, 0, 0, 64);
  ExpectRect("/face/toolwindow/logo", 12, 8, 0, 0);
  EXPECT_EQ(gFaceConfigMap.size(), 2u) << "the root has no attributes and stores nothing";
}

TEST_F(DomainFaceTest, AttributeRulesAndAtoiValues) {
  const struct {
    const char* element;
    int x, y, width, height;
  } cases[] = {
      {"<a x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>", 1, 2, 3, 4},
      {"<a size=\"7\"/>", 0, 0, 0, 7},            // any other name sets height
      {"<a x=\"12px\"/>", 12, 0, 0, 0},           // digits up to the first other character
      {"<a x=\"abc\" y=\"5\"/>", 0, 5, 0, 0},     // no digits gives 0
      {"<a x=\"  -7\" y=\"+9\"/>", -7, 9, 0, 0},  // leading blanks and a sign
      {"<a x=\"99999999999\"/>", 2147483647, 0, 0, 0},
      {"<a height=\"1\" colour=\"5\"/>", 0, 0, 0, 5},  // the later attribute wins
  };
  for (const auto& c : cases) {
    // Cleared for each case, so /face/a can only come from this case's file.
    gFaceConfigMap.clear();
    const std::string path = WriteFace(std::string("<face>") + c.element + "</face>");
    ASSERT_EQ(DomainFace::LoadFace(path), 0) << c.element;
    ExpectRect("/face/a", c.x, c.y, c.width, c.height);
  }
}

TEST_F(DomainFaceTest, ElementsWithoutAttributesOnlyNameTheirChildren) {
  const std::string path = WriteFace(
      "<face><partition-window><paint-color>text is ignored"
      "<erase-line x=\"1\" y=\"2\" width=\"3\"/></paint-color></partition-window></face>");
  ASSERT_EQ(DomainFace::LoadFace(path), 0);
  // Elements without attributes have no key of their own, even though their names appear in their
  // children's paths; text content also adds nothing.
  EXPECT_FALSE(DomainFace::HasKey("/face/partition-window"));
  EXPECT_FALSE(DomainFace::HasKey("/face/partition-window/paint-color"));
  ExpectRect("/face/partition-window/paint-color/erase-line", 1, 2, 3, 0);
  // Colour reads x, y and width as red, green and blue with alpha 255, so x=1, y=2, width=3 gives
  // (1, 2, 3, 255).
  EXPECT_EQ(DomainFace::Colour("/face/partition-window/paint-color/erase-line"),
            wxColour(1, 2, 3, 255));
}

TEST_F(DomainFaceTest, LaterElementWithTheSamePathReplacesTheEarlier) {
  ASSERT_EQ(DomainFace::LoadFace(WriteFace("<face><a x=\"1\"/><a y=\"2\"/></face>")), 0);
  // The second a, with only y, replaces the first rectangle whole, so x goes back to 0 rather than
  // merging.
  ExpectRect("/face/a", 0, 2, 0, 0);
}

TEST_F(DomainFaceTest, MalformedFileKeepsTheEntriesBeforeTheError) {
  std::string text = "<face>\n<first x=\"1\"/>\n";
  // Past the first 1024-byte block, so the error comes in a later block.
  for (int i = 0; i < 60; ++i) text += "<pad" + std::to_string(i) + " y=\"" + std::to_string(i) + "\"/>\n";
  // The unclosed broken element meets </face>, which is a mismatched tag.
  text += "<broken x=\"3\"></face>\n<after x=\"4\"/>";
  const std::string path = WriteFace(text);
  testing::internal::CaptureStderr();
  // A parse error still returns 0; it is reported only on stderr, and everything parsed before the
  // error stays in the map.
  EXPECT_EQ(DomainFace::LoadFace(path), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  ExpectRect("/face/first", 1, 0, 0, 0);
  ExpectRect("/face/pad59", 0, 59, 0, 0);
  ExpectRect("/face/broken", 3, 0, 0, 0);
  EXPECT_FALSE(DomainFace::HasKey("/face/after"));
  EXPECT_NE(err.find("mismatched tag at line 63 ->" + path), std::string::npos) << err;
}

TEST_F(DomainFaceTest, MissingFileReturnsMinusOneAndKeepsTheMap) {
  gFaceConfigMap["/face/kept"] = wxRect(1, 1, 1, 1);
  // A missing file returns -1 and leaves existing entries untouched.
  EXPECT_EQ(DomainFace::LoadFace(scratch_.path() + "/missing.xml"), -1);
  ExpectRect("/face/kept", 1, 1, 1, 1);
}

TEST_F(DomainFaceTest, MissingKeyReadsAsAnEmptyRectangle) {
  // Looking up a missing key gives an empty wxRect, and Colour of a missing key gives opaque
  // black.
  EXPECT_EQ(gFaceConfigMap["/face/none"], wxRect());
  EXPECT_EQ(DomainFace::Colour("/face/also-none"), wxColour(0, 0, 0));
}

// Every key the windows look up, with the fields they read.
TEST_F(DomainFaceTest, ShippedThemeHasEveryKeyTheWindowsRead) {
  const std::string face = std::string(GF_BINARY_DIR) + "/gleanfield/Themes/face.xml";
  ASSERT_EQ(DomainFace::LoadFace(face), 0) << face;
  const char* colours[] = {
      "/face/toolwindow/textcolour",
      "/face/toolwindow/home-button/textcolour",
      "/face/type-window/tiptext/colour",
      "/face/type-window/check-button/textcolour",
      "/face/base-button/big-button-crop/textcolour",
      "/face/partition-window/paint-color/erase-line",
      "/face/partition-window/paint-color/drive-partition/light-rect",
      "/face/partition-window/paint-color/drive-partition/deep-rect",
      "/face/partition-window/paint-color/client-rect-line",
      "/face/partition-window/hyperlink/textcolour",
      "/face/partition-window/disk-radio-button/selected-pen",
      "/face/partition-window/disk-radio-button/selected-brush",
      "/face/partition-window/disk-radio-button/used-pen",
  };
  for (const char* key : colours) {
    ASSERT_TRUE(DomainFace::HasKey(key)) << key;
    const wxRect& c = gFaceConfigMap[key];
    // Colour keys must hold channel values from 0 to 255 in x, y and width.
    for (int v : {c.x, c.y, c.width}) EXPECT_TRUE(v >= 0 && v <= 255) << key;
  }
  const char* font_sizes[] = {"/face/toolwindow/titlefont", "/face/toolwindow/home-button/textsize",
                              "/face/type-window/tiptext/font", "/face/type-window/type-text/font",
                              "/face/base-button/big-button-crop"};
  for (const char* key : font_sizes) {
    ASSERT_TRUE(DomainFace::HasKey(key)) << key;
    // Font sizes are read from height and must lie between 8 and 24.
    EXPECT_GE(gFaceConfigMap[key].height, 8) << key;
    EXPECT_LE(gFaceConfigMap[key].height, 24) << key;
  }
  const char* others[] = {"/face/toolwindow", "/face/toolwindow/logo", "/face/toolwindow/titletext",
                          "/face/toolwindow/home-button", "/face/type-window/tiptext/rect",
                          "/face/type-window/check-button", "/face/partition-window/import-file",
                          "/face/file-window/progress", "/face/file-window/progress/gauge",
                          "/face/file-window/list-window", "/face/file-window/preview-window"};
  for (const char* key : others) EXPECT_TRUE(DomainFace::HasKey(key)) << key;
  EXPECT_GT(gFaceConfigMap["/face/toolwindow"].height, 0);
  EXPECT_GT(gFaceConfigMap["/face/file-window/progress/gauge"].height, 0);
  EXPECT_GT(gFaceConfigMap["/face/file-window/list-window"].width, 0);
  EXPECT_GT(gFaceConfigMap["/face/file-window/preview-window"].height, 24);
  EXPECT_GT(gFaceConfigMap["/face/base-button/big-button-crop"].width, 0);
  // This key's colour is red 43, green 144, blue 104.
  EXPECT_EQ(gFaceConfigMap["/face/partition-window/paint-color/drive-partition/deep-rect"],
            wxRect(43, 144, 104, 0)) << "the title box uses the product's green";
}

// ParseInt skips leading blanks and takes one sign and then digits up to the first other
// character, like atoi. It saturates: 2147483648 gives 2147483647, and anything below -2147483648
// gives the minimum. "- 5" gives 0 because the blank after the sign ends the number.
TEST(FaceParserTest, ParseIntReadsLikeAtoiAndClampsOverflow) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"12", 12},       {"12abc", 12}, {"abc", 0},  {"", 0},
               {" \t-34", -34},  {"+5", 5},     {"- 5", 0},  {"2147483647", 2147483647},
               {"2147483648", 2147483647},      {"-2147483648", -2147483647 - 1},
               {"-99999999999999999999", -2147483647 - 1}};
  for (const auto& c : cases) EXPECT_EQ(FaceParser::ParseInt(c.text), c.value) << c.text;
}

}  // namespace
