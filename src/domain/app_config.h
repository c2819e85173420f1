// The windowed program's per-user folders and its settings.
//
//   kAppSupportDir  $XDG_DATA_HOME (default ~/.local/share) +
//                   "/com.tarnwick.Gleanfield", created with its parents.
//   kAppTempDir     a folder only this user can enter (mode 0700) that holds
//                   preview copies written by the program and its privileged
//                   helper: $XDG_RUNTIME_DIR/com.tarnwick.Gleanfield when
//                   that variable is set and the folder is safe to use, else a
//                   fresh folder made by mkdtemp under the system's
//                   temporary folder. A shared, predictably named folder
//                   would let other users plant files or links there.
//                   Removed with its content when the program ends.
//   kOption         the option file's settings, owned by MainApp.
//
// All of this is set up on the user-interface thread during start-up.
#pragma once

#include <wx/string.h>

class DomainOption;

extern wxString kAppSupportDir;
extern wxString kAppTempDir;
extern DomainOption* kOption;

// Resolves and creates both per-user folders and fills kAppSupportDir and
// kAppTempDir. Runs again without complaint when the folders exist.
void InitMacAppConfig();

// Removes kAppTempDir with its content; errors are ignored.
void RemoveAppTempDir();
