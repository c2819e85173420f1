// FileUtil: the few file operations the windowed program shares — the size
// text of the file list, folder creation and removal, and fopen for paths
// that arrive as UTF-8. Stateless; callable from any thread.
#pragma once

#include <cstdio>

#include <wx/string.h>

class FileUtil {
 public:
  // "0.0 B", "1.5 KB", "1024.0 KB", "1.0 MB", "5120.0 GB": one decimal, the
  // largest unit that keeps the value at or above one, GB at most.
  static wxString ZLGetFormatSizeFromBytes(unsigned long long bytes);

  // Removes the folder `path`; `flags` are wxFileName's rmdir flags
  // (wxPATH_RMDIR_RECURSIVE removes its content too).
  static bool Rmdir(const wxString& path, int flags);

  // Creates the one folder `path` with the permission bits `mode` (minus the
  // umask). Parents are not created and an existing folder is left as it is.
  // True only when this call created the folder.
  static bool Mkdir(const wxString& path, int mode);

  static FILE* WXfopen(const char* path, const char* mode);
};
