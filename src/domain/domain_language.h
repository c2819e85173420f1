// The stored language and the program's language codes.
//
// The program names its seven languages by its own codes: 46 Chinese
// (simplified), 47 Chinese (traditional), 58 English, 80 French, 89 German,
// 110 Italian, 112 Japanese, and 0 for the system's language. They are what
// language.txt holds and the ids of the Language menu items. They were once
// the framework's own language numbers, but those have moved since (89 is
// no longer German), so a locale is always made from ToWxLanguage(code).
#pragma once

#include <wx/language.h>

enum GfLanguageCode {
  kLanguageSystem = 0,
  kLanguageChineseSimplified = 46,
  kLanguageChineseTraditional = 47,
  kLanguageEnglish = 58,
  kLanguageFrench = 80,
  kLanguageGerman = 89,
  kLanguageItalian = 110,
  kLanguageJapanese = 112,
};

// The framework's language for a program code; wxLANGUAGE_DEFAULT (the
// system's language) for 0 and any code that is not one of the seven.
wxLanguage ToWxLanguage(int code);
// Whether `code` is one of the seven offered languages.
bool IsOfferedLanguage(int code);
// The program code of a framework language when it is one of the seven or
// a regional form of one (Austrian German is German, Hong Kong Chinese is
// traditional Chinese); English for every other language.
int CodeForWxLanguage(int language);
// The user's preferred language as the desktop says it (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG): the first one the framework knows, English when none.
// Read from the settings rather than from the C library, so a language
// whose system locale is not installed is still recognised.
wxLanguage SystemWxLanguage();
// The language a locale is made for: the code's own, or the system's for 0
// and any code that is not one of the seven.
wxLanguage LocaleLanguageFor(int code);

class DomainLanguage {
 public:
  // The stored code: the leading decimal number of the first 8 bytes of
  // language.txt (0 when there is none). Without the file (the first start)
  // the system's language is taken when it is one of the seven, English
  // otherwise, and that code is stored and returned.
  static int GetDefaultLanguage();
  // Writes `code` as decimal text, no line end; failures are ignored.
  static void SetDefaultLanguage(int code);
};
