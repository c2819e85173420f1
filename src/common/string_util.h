// StringUtil: texts derived from the build itself.
#pragma once

#include <wx/string.h>

class StringUtil {
 public:
  // The four-digit year of the day this file was compiled, e.g. "2026".
  static wxString GetCompileYear();
};
