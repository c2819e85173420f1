#include "domain/app_config.h"

#include <syslog.h>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "common/file_util.h"
#include "domain/domain_option.h"
#include "domain/linux/private_dir.h"
#include "domain/product_info.h"

wxString kAppSupportDir;
wxString kAppTempDir;
DomainOption* kOption = nullptr;

namespace {

// The user's data folder by the desktop conventions: $XDG_DATA_HOME, else
// ~/.local/share. (wxStandardPaths of wx 3.2 answers ~/.<name> for user data
// even in its XDG layout, so the convention is applied here.)
wxString UserDataHome() {
  wxString data;
  if (wxGetEnv("XDG_DATA_HOME", &data) && data.StartsWith("/")) return data;
  return wxGetHomeDir() + "/.local/share";
}

wxString PrivateTempDir() {
  const std::string name(GetProductBundleId().utf8_str());
  wxString runtime;
  if (wxGetEnv("XDG_RUNTIME_DIR", &runtime) && !runtime.empty()) {
    const std::string dir = EnsurePrivateDir(std::string(runtime.fn_str()), name);
    if (!dir.empty()) return wxString(dir.c_str(), *wxConvFileName);
  }
  const std::string tmp(wxStandardPaths::Get().GetTempDir().fn_str());
  const std::string dir = MakeFreshPrivateDir(tmp, name + "-");
  return wxString(dir.c_str(), *wxConvFileName);
}

}  // namespace

void InitMacAppConfig() {
  const wxString bundle = GetProductBundleId();
  syslog(LOG_INFO, "%s", static_cast<const char*>(bundle.utf8_str()));

  const wxString support = UserDataHome() + "/" + bundle;
  {
    wxLogNull quiet;
    wxFileName::Mkdir(support, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  }
  kAppSupportDir = support;

  // A folder from an earlier call is left to RemoveAppTempDir.
  if (kAppTempDir.empty() || !wxDirExists(kAppTempDir)) kAppTempDir = PrivateTempDir();
}

void RemoveAppTempDir() {
  if (kAppTempDir.empty()) return;
  wxLogNull quiet;
  FileUtil::Rmdir(kAppTempDir, wxPATH_RMDIR_RECURSIVE);
}
