/*
 * Wrappers for the windowed program's size text and folders. The size text picks the unit by
 * powers of 1024, Rmdir defers to wxFileName, Mkdir calls mkdir, and WXfopen calls fopen.
 */
#include "common/file_util.h"

#include <sys/stat.h>

#include <wx/filename.h>

// Example: 1536 bytes gives "1.5 KB", and 1023 bytes gives "1023.0 B".
wxString FileUtil::ZLGetFormatSizeFromBytes(unsigned long long bytes) {
  const double v = static_cast<double>(bytes);
  const double k = 1.0 / 1024.0;
  if (v * k < 1) return wxString::Format("%.1f B", v);
  if (v * k * k < 1) return wxString::Format("%.1f KB", v * k);
  if (v * k * k * k < 1) return wxString::Format("%.1f MB", v * k * k);
  return wxString::Format("%.1f GB", v * k * k * k);
}

bool FileUtil::Rmdir(const wxString& path, int flags) {
  return wxFileName::Rmdir(path, flags);
}

bool FileUtil::Mkdir(const wxString& path, int mode) {
  return ::mkdir(path.fn_str(), static_cast<mode_t>(mode)) == 0;
}

FILE* FileUtil::WXfopen(const char* path, const char* mode) {
  return std::fopen(path, mode);
}
