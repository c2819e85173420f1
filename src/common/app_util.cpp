/*
 * Finds the program's resource folder. A process-wide override set through SetInstallDirectory
 * wins; otherwise the folder of the executable that the kernel reports is used.
 */
#include "common/app_util.h"

#include "common/linux/executable_path.h"

namespace {
wxString& InstallDirectoryOverride() {
  static wxString folder;
  return folder;
}
}  // namespace

wxString AppUtil::FolderOfExecutable(const wxString& executable) {
  wxString path = executable;
  path.Replace("\\", "/");
  const int slash = path.Find('/', true);
  // A path without any slash has no folder part and gives an empty text, not ".".
  if (slash == wxNOT_FOUND) return wxString();
  return path.Left(static_cast<size_t>(slash));
}

wxString AppUtil::getAppRunDirectory() {
  return FolderOfExecutable(RunningExecutablePath());
}

wxString AppUtil::getInstallDirectory() {
  if (!InstallDirectoryOverride().empty()) return InstallDirectoryOverride();
  return getAppRunDirectory();
}

void AppUtil::SetInstallDirectory(const wxString& folder) {
  InstallDirectoryOverride() = folder;
}
