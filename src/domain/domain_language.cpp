#include "domain/domain_language.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wx/filename.h>

#include "domain/product_info.h"

namespace {

struct LanguagePair {
  int code;
  wxLanguage language;
};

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

int DomainLanguage::GetDefaultLanguage() {
  const wxString path = GetLanguageFilePath();
  if (!wxFileName::FileExists(path)) {
    SetDefaultLanguage(kLanguageEnglish);
    return kLanguageEnglish;
  }
  char text[kReadBytes + 1] = {};
  if (FILE* file = std::fopen(path.fn_str(), "rb")) {
    const size_t got = std::fread(text, 1, kReadBytes, file);
    text[got] = '\0';
    std::fclose(file);
  }
  return std::atoi(text);
}

void DomainLanguage::SetDefaultLanguage(int code) {
  FILE* file = std::fopen(GetLanguageFilePath().fn_str(), "wb");
  if (!file) return;
  std::fprintf(file, "%d", code);
  std::fclose(file);
}
