/*
 * Checks how DomainOption reads its XML option file: settings are taken by position among the
 * nodes under the second-level element, whatever their tags are named. The fixture's Read writes
 * an XML declaration plus the given body to a scratch file, builds a DomainOption on that path and
 * reports Init's result. Init is expected true only when all seven positions were found. Position
 * 1 is the help page, 3 the support page, 5 the update address with "-update.xml" appended and 6
 * the home page, while GetSetting(n) returns any position directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "domain/domain_option.h"
#include "../common/wx_test_env.h"

namespace {

class DomainOptionTest : public ::testing::Test {
 protected:
  // complete receives Init's result, so each test checks both the return value and the settings
  // that were kept.
  DomainOption Read(const std::string& body, bool* complete) {
    const std::string path = scratch_.path() + "/option.cfg";
    // The temporary ofstream is flushed and closed at the end of this statement, before
    // DomainOption opens the file.
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << body;
    DomainOption option(path);
    *complete = option.Init();
    return option;
  }

  gf_test::ScratchDir scratch_;
};

TEST_F(DomainOptionTest, SevenSettingsAreReadByPositionWhateverTheirNames) {
  bool complete = false;
  // Every tag here is "item", and the CDATA text at position seven is expected as plain text.
  const DomainOption option = Read(
      "<option><settings>\n"
      "  <item>help</item> <item>two</item> <item>support</item> <item>four</item>\n"
      "  <item>abc</item> <item>home</item> <item><![CDATA[seven]]></item>\n"
      "</settings></option>",
      &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(option.GetHelpPage(), "help");
  EXPECT_EQ(option.GetSetting(2), "two");
  EXPECT_EQ(option.GetSupportPage(), "support");
  EXPECT_EQ(option.GetSetting(4), "four");
  // Position five, "abc", becomes "abc-update.xml".
  EXPECT_EQ(option.GetUpdateAddress(), "abc-update.xml");
  EXPECT_EQ(option.GetHomePage(), "home");
  EXPECT_EQ(option.GetSetting(7), "seven");
}

TEST_F(DomainOptionTest, EmptySettingFiveGivesTheSuffixAlone) {
  bool complete = false;
  const DomainOption option =
      Read("<o><s><a>1</a><b>2</b><c>3</c><d>4</d><e/><f>6</f><g>7</g></s></o>", &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(option.GetUpdateAddress(), "-update.xml");
}

TEST_F(DomainOptionTest, CommentTakesAPositionAndShiftsTheRest) {
  bool complete = false;
  const DomainOption option = Read(
      "<o><s><a>1</a><!-- a note --><b>2</b><c>3</c><d>4</d><e>5</e><f>6</f><g>7</g></s></o>",
      &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(option.GetHelpPage(), "1");
  EXPECT_EQ(option.GetSetting(2), "") << "the comment is setting 2 and has no text";
  EXPECT_EQ(option.GetSupportPage(), "2");
  EXPECT_EQ(option.GetUpdateAddress(), "4-update.xml");
  EXPECT_EQ(option.GetHomePage(), "5");
  EXPECT_EQ(option.GetSetting(7), "6");
}

TEST_F(DomainOptionTest, FewerThanSevenSettingsKeepThoseBeforeTheGap) {
  // complete starts true so the test shows that Init set it false.
  bool complete = true;
  const DomainOption option =
      Read("<o><s><a>1</a><b>2</b><c>3</c><d>4</d><e>5</e></s></o>", &complete);
  EXPECT_FALSE(complete);
  EXPECT_EQ(option.GetSupportPage(), "3");
  // Positions one to five are kept; six is absent, so the home page is empty.
  EXPECT_EQ(option.GetUpdateAddress(), "5-update.xml");
  EXPECT_EQ(option.GetHomePage(), "");
}

TEST_F(DomainOptionTest, MissingOrBrokenFileLeavesEverySettingEmpty) {
  // An unclosed document and an empty body both fail to parse, and then even the update address is
  // empty rather than the bare suffix.
  for (const std::string& body : {std::string("<o><s><a>1</a>"), std::string("")}) {
    bool complete = true;
    const DomainOption option = Read(body, &complete);
    EXPECT_FALSE(complete) << body;
    for (int position = 1; position <= 7; ++position) EXPECT_EQ(option.GetSetting(position), "");
    EXPECT_EQ(option.GetUpdateAddress(), "");
  }
  DomainOption missing(scratch_.path() + "/none.cfg");
  // No log message is expected while a missing file is checked and read.
  gf_test::LogCounter log;
  EXPECT_FALSE(missing.CheckIntegrity());
  EXPECT_FALSE(missing.Init());
  EXPECT_EQ(log.count(), 0);
}

TEST_F(DomainOptionTest, ShippedOptionFilePointsAtTheInstalledUserGuide) {
  DomainOption option;
  // GF_BINARY_DIR is the build tree, so this reads the option file produced there.
  option.SetFilePath(std::string(GF_BINARY_DIR) + "/gleanfield/option.cfg");
  ASSERT_TRUE(option.Init());
  const wxString help = option.GetHelpPage();
  ASSERT_TRUE(help.StartsWith("file://")) << help;
  EXPECT_TRUE(std::ifstream(std::string(help.Mid(7).utf8_str())).good()) << help;
  EXPECT_TRUE(option.GetHomePage().StartsWith("https://"));
  EXPECT_TRUE(option.GetSupportPage().StartsWith("https://"));
  EXPECT_TRUE(option.GetUpdateAddress().StartsWith("https://"));
  EXPECT_TRUE(option.GetUpdateAddress().EndsWith("-update.xml"));
}

}  // namespace
