// The start-up steps between the locale and the first window, kept apart
// from MainApp so they can run (and run twice) without an application loop.
#pragma once

#include <wx/string.h>

struct StartupReport {
  bool option_complete = false;  // all seven settings were read
  bool theme_loaded = false;     // face.xml was read and the background decodes
};

// Registers the zip archive handler of the virtual file system (theme
// pictures are read through it) and all image handlers. Safe to call again.
void RegisterFileSystemAndImageHandlers();

// Handlers, per-user folders (InitMacAppConfig), kOption from option.cfg and
// the theme into gFaceConfigMap. A missing option file leaves the settings
// empty; the report says what was found.
StartupReport PrepareStartup();

// What the user is told when the theme cannot be read.
wxString MissingThemeMessage();
