#include "common/string_util.h"

wxString StringUtil::GetCompileYear() {
  // __DATE__ reads like "Jan 24 2019": the year is its last four characters.
  return wxString(__DATE__).Right(4);
}
