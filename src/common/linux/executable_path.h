// The path of the running executable, from /proc/self/exe (symlinks to the
// executable resolved, so a launcher link elsewhere does not mislead).
#pragma once

#include <wx/string.h>

wxString RunningExecutablePath();
