/*
 * Translates between the program's language codes and the framework's languages, finds the
 * desktop's preferred language, and keeps the chosen code as decimal text in the language file.
 * GetDefaultLanguage reads that file. On the first start it instead derives a code from
 * SystemWxLanguage through CodeForWxLanguage and stores it with SetDefaultLanguage.
 * LocaleLanguageFor turns a stored code back into a framework language.
 */
#include "domain/domain_language.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/uilocale.h>

#include "domain/product_info.h"

namespace {

struct LanguagePair {
  int code;
  wxLanguage language;
};

// Searched in order by ToWxLanguage; a code not listed, 0 included, falls through to
// wxLANGUAGE_DEFAULT.
constexpr LanguagePair kLanguages[] = {
    {kLanguageChineseSimplified, wxLANGUAGE_CHINESE_SIMPLIFIED},
    {kLanguageChineseTraditional, wxLANGUAGE_CHINESE_TRADITIONAL},
    {kLanguageEnglish, wxLANGUAGE_ENGLISH},
    {kLanguageFrench, wxLANGUAGE_FRENCH},
    {kLanguageGerman, wxLANGUAGE_GERMAN},
    {kLanguageItalian, wxLANGUAGE_ITALIAN},
    {kLanguageJapanese, wxLANGUAGE_JAPANESE},
};

constexpr size_t kReadBytes = 8;

}  // namespace

wxLanguage ToWxLanguage(int code) {
  for (const LanguagePair& pair : kLanguages) {
    if (pair.code == code) return pair.language;
  }
  return wxLANGUAGE_DEFAULT;
}

bool IsOfferedLanguage(int code) { return ToWxLanguage(code) != wxLANGUAGE_DEFAULT; }

wxLanguage SystemWxLanguage() {
  // The first tag the framework can look up wins, even when it is not one of the seven;
  // CodeForWxLanguage then maps such a language to English.
  for (const wxString& tag : wxUILocale::GetPreferredUILanguages()) {
    if (const wxLanguageInfo* info = wxLocale::FindLanguageInfo(tag)) {
      return static_cast<wxLanguage>(info->Language);
    }
  }
  return wxLANGUAGE_ENGLISH;
}

wxLanguage LocaleLanguageFor(int code) {
  const wxLanguage language = ToWxLanguage(code);
  return language == wxLANGUAGE_DEFAULT ? SystemWxLanguage() : language;
}

int CodeForWxLanguage(int language) {
  const wxLanguageInfo* info = wxLocale::GetLanguageInfo(language);
  if (!info) return kLanguageEnglish;
  // "de_AT", "zh_Hant_HK", "ja": the language, then the script or region.
  const wxString name = info->CanonicalName;
  const wxString base = name.BeforeFirst('_');
  // Chinese splits by script or region: "zh_HK" holds "_HK" and gives traditional, while "zh_CN"
  // gives simplified.
  if (base == "zh") {
    for (const char* traditional : {"_TW", "_HK", "_MO", "_Hant"}) {
      if (name.Contains(traditional)) return kLanguageChineseTraditional;
    }
    return kLanguageChineseSimplified;
  }
  const struct {
    const char* base;
    int code;
  } bases[] = {{"de", kLanguageGerman},  {"en", kLanguageEnglish},  {"fr", kLanguageFrench},
               {"it", kLanguageItalian}, {"ja", kLanguageJapanese}};
  for (const auto& entry : bases) {
    if (base == entry.base) return entry.code;
  }
  return kLanguageEnglish;
}

int DomainLanguage::GetDefaultLanguage() {
  const wxString path = GetLanguageFilePath();
  if (!wxFileName::FileExists(path)) {
    const int code = CodeForWxLanguage(SystemWxLanguage());
    SetDefaultLanguage(code);
    return code;
  }
  char text[kReadBytes + 1] = {};
  // When the file cannot be opened the buffer stays zeroed, so atoi returns 0, the system's
  // language.
  if (FILE* file = std::fopen(path.fn_str(), "rb")) {
    const size_t got = std::fread(text, 1, kReadBytes, file);
    text[got] = '\0';
    std::fclose(file);
  }
  return std::atoi(text);
}

void DomainLanguage::SetDefaultLanguage(int code) {
  // "wb" truncates, so writing 58 over 110 leaves "58", not "580".
  FILE* file = std::fopen(GetLanguageFilePath().fn_str(), "wb");
  if (!file) return;
  std::fprintf(file, "%d", code);
  std::fclose(file);
}
