/*
 * Checks how the program's stored language codes map to wxWidgets languages and how the chosen
 * language is kept in a per-user file. One test walks the seven offered codes both ways and checks
 * that unknown codes fall to wxLANGUAGE_DEFAULT. Another maps system languages and their regional
 * variants onto offered codes, with English as the fallback. The fixture points kAppSupportDir at
 * a scratch folder so GetLanguageFilePath lands there; its tests write or read that file raw to
 * see how GetDefaultLanguage parses it and what it stores.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <wx/intl.h>

#include "domain/app_config.h"
#include "domain/domain_language.h"
#include "domain/product_info.h"
#include "../common/wx_test_env.h"

namespace {

// The program's codes are the framework's numbers of long ago; today's
// numbers differ (89 is no longer German), so each goes through the table.
TEST(LanguageCodeTest, EachCodeNamesItsLanguage) {
  // Each row pairs a stored code with the wxLanguage it must map to and the canonical name
  // wxLocale reports, so a wrong mapping shows up both as an enum and as a locale name.
  const struct {
    int code;
    wxLanguage language;
    const char* canonical;
  } cases[] = {
      {46, wxLANGUAGE_CHINESE_SIMPLIFIED, "zh_CN"}, {47, wxLANGUAGE_CHINESE_TRADITIONAL, "zh_TW"},
      {58, wxLANGUAGE_ENGLISH, "en"},              {80, wxLANGUAGE_FRENCH, "fr"},
      {89, wxLANGUAGE_GERMAN, "de"},               {110, wxLANGUAGE_ITALIAN, "it"},
      {112, wxLANGUAGE_JAPANESE, "ja"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToWxLanguage(c.code), c.language) << c.code;
    EXPECT_TRUE(IsOfferedLanguage(c.code)) << c.code;
    // ASSERT_NE leaves the whole test on a null info, so later rows and the unknown-code loop are
    // skipped rather than dereferencing it.
    const wxLanguageInfo* info = wxLocale::GetLanguageInfo(ToWxLanguage(c.code));
    ASSERT_NE(info, nullptr) << c.code;
    EXPECT_EQ(info->CanonicalName, c.canonical) << c.code;
  }
  // Fails if the framework's German value were 89, since then a plain cast could pass the first
  // loop without the table.
  EXPECT_NE(static_cast<int>(wxLANGUAGE_GERMAN), 89) << "the reason for the table";
  // Zero, English's neighbour 57, a large value and a negative one all lie outside the table, so
  // each must give wxLANGUAGE_DEFAULT and be refused.
  for (int other : {0, 1, 57, 9999, -3}) {
    EXPECT_EQ(ToWxLanguage(other), wxLANGUAGE_DEFAULT) << other;
    EXPECT_FALSE(IsOfferedLanguage(other)) << other;
  }
}

class StoredLanguageTest : public ::testing::Test {
 protected:
  // kAppSupportDir is shared global state; TearDown clears it so no later test resolves the
  // language file inside a folder that is gone.
  void SetUp() override { kAppSupportDir = scratch_.path(); }
  void TearDown() override { kAppSupportDir.clear(); }
  void Write(const std::string& text) {
    // Binary mode writes the text byte for byte with no line end added, so each parsing case sees
    // exactly its string.
    std::ofstream(std::string(GetLanguageFilePath().utf8_str()), std::ios::binary) << text;
  }
  std::string Stored() {
    std::ifstream in(std::string(GetLanguageFilePath().utf8_str()), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  gf_test::ScratchDir scratch_;
};

// Regional variants fall on their base language's code (Austrian German gives 89, Hong Kong and
// Macau give 47, Singapore gives 46), while unoffered languages and wxLANGUAGE_UNKNOWN give
// English's 58.
TEST(LanguageCodeTest, SystemLanguagesFallOnTheirOfferedLanguageOrEnglish) {
  const struct {
    wxLanguage language;
    int code;
  } cases[] = {
      {wxLANGUAGE_GERMAN, 89},           {wxLANGUAGE_GERMAN_AUSTRIAN, 89},
      {wxLANGUAGE_GERMAN_SWISS, 89},     {wxLANGUAGE_FRENCH_CANADIAN, 80},
      {wxLANGUAGE_ITALIAN_SWISS, 110},   {wxLANGUAGE_JAPANESE, 112},
      {wxLANGUAGE_ENGLISH_US, 58},       {wxLANGUAGE_CHINESE_SIMPLIFIED, 46},
      {wxLANGUAGE_CHINESE_SINGAPORE, 46}, {wxLANGUAGE_CHINESE_TRADITIONAL, 47},
      {wxLANGUAGE_CHINESE_HONGKONG, 47}, {wxLANGUAGE_CHINESE_MACAU, 47},
      {wxLANGUAGE_PORTUGUESE_BRAZILIAN, 58}, {wxLANGUAGE_KOREAN, 58},
      {wxLANGUAGE_UNKNOWN, 58},
  };
  for (const auto& c : cases) EXPECT_EQ(CodeForWxLanguage(c.language), c.code) << c.language;
}

// The first start takes the system's language (LANG here) when it is one
// of the seven, English otherwise, and stores it.
TEST_F(StoredLanguageTest, FirstStartStoresTheSystemsLanguage) {
  // All four locale variables are saved and unset so only LANG decides; was_set separates an unset
  // variable from one set to an empty value when they are restored.
  std::string saved[4];
  bool was_set[4];
  const char* names[4] = {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"};
  for (int i = 0; i < 4; ++i) {
    const char* value = std::getenv(names[i]);
    was_set[i] = value != nullptr;
    saved[i] = value ? value : "";
    ::unsetenv(names[i]);
  }
  const struct {
    const char* lang;
    int code;
  } cases[] = {{"de_AT.UTF-8", 89}, {"zh_TW.UTF-8", 47}, {"pt_BR.UTF-8", 58}, {"C", 58}};
  for (const auto& c : cases) {
    ::setenv("LANG", c.lang, 1);
    ::unlink(std::string(GetLanguageFilePath().utf8_str()).c_str());
    EXPECT_EQ(DomainLanguage::GetDefaultLanguage(), c.code) << c.lang;
    // The file holds only the decimal code, e.g. "47" for zh_TW.
    EXPECT_EQ(Stored(), std::to_string(c.code)) << c.lang;
  }
  // EXPECT failures don't leave the test early, so this restore runs even when a case fails.
  for (int i = 0; i < 4; ++i) {
    if (was_set[i]) {
      ::setenv(names[i], saved[i].c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
}

TEST_F(StoredLanguageTest, FileIsReadByItsLeadingNumber) {
  const struct {
    const char* text;
    int code;
  } cases[] = {{"89", 89}, {"abc", 0}, {"112 trailing", 112}, {"1234567890", 12345678}, {"", 0}};
  for (const auto& c : cases) {
    Write(c.text);
    EXPECT_EQ(DomainLanguage::GetDefaultLanguage(), c.code) << "\"" << c.text << "\"";
  }
  // Overwrites whatever the last case left, and the file then holds exactly "110".
  DomainLanguage::SetDefaultLanguage(110);
  EXPECT_EQ(Stored(), "110");
}

}  // namespace
