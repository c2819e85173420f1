// The product's identity: constant texts and switches, nothing configurable
// at run time.
#pragma once

#include <wx/string.h>

// The display name, "Tarnwick Gleanfield for Linux".
wxString GetProductAlias();
wxString GetWholeProductAlias();
wxString GetProductVersion();  // "3.2.19"
bool IsSupportFixedDisk();     // disks that are not removable are offered too
// The bundle identifier "com.tarnwick.Gleanfield", the per-user folders' name.
wxString GetProductBundleId();
// The maker named in the copyright line of the About dialog.
wxString GetProductMaker();

// Files and folders of the program (see app_config.h for the per-user ones).
wxString GetProductOptionFile();     // install folder + "/option.cfg"
wxString GetProductFaceFile();       // install folder + "/Themes/face.xml"
wxString GetProductWorkingDir();     // kAppSupportDir
wxString GetLanguageFilePath();      // kAppSupportDir + "/language.txt"
