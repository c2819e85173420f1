// AppUtil: where the windowed program's read-only resources live.
//
// The install folder is the folder of the running executable as the kernel
// reports it, so a launcher symlink elsewhere still finds option.cfg and
// Themes/. Tools that show the shipped theme without being installed beside
// it (the widget gallery, tests) point it elsewhere with SetInstallDirectory.
// Called on the user-interface thread.
#pragma once

#include <wx/string.h>

class AppUtil {
 public:
  // The folder of the running executable (no trailing "/").
  static wxString getAppRunDirectory();
  // The resource folder: the one given to SetInstallDirectory, else the
  // folder of the running executable.
  static wxString getInstallDirectory();
  static void SetInstallDirectory(const wxString& folder);

  // The folder part of an executable path: every "\" becomes "/" and the
  // text is cut before its last "/" ("a/b/prog" gives "a/b").
  static wxString FolderOfExecutable(const wxString& executable);
};
