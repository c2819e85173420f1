#include "window/main_app.h"

#include <csignal>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "common/app_util.h"
#include "domain/app_config.h"
#include "domain/domain_option.h"
#include "domain/product_info.h"
#include "window/app_startup.h"
#include "domain/domain_language.h"
#include "window/dh_recovery_partition_window.h"
#include "window/main_frame.h"

namespace {
const int kMainWindowId = 2000;

// The desktop session ends programs with SIGTERM (and a terminal with
// SIGINT): close the window as the user would, so the temporary folder with
// its preview copies goes too. wx calls this from the event loop.
void CloseOnSignal(int) {
  if (wxTheApp && wxTheApp->GetTopWindow()) {
    wxTheApp->GetTopWindow()->Close(true);
  } else if (wxTheApp) {
    wxTheApp->ExitMainLoop();
  }
  // The closed window is deleted at the next idle time; without input no
  // idle time comes, so ask for one.
  wxWakeUpIdle();
}
}  // namespace

bool MainApp::OnInit() {
  // First of all, so a signal during start-up is held until the event loop
  // runs and then closes the window like any later one.
  SetSignalHandler(SIGTERM, CloseOnSignal);
  SetSignalHandler(SIGINT, CloseOnSignal);
  SelectLanguage(kLanguageEnglish);
  const StartupReport report = PrepareStartup();
  // Every window is drawn from the theme; without it there is nothing to
  // show, so say so instead of opening a broken window.
  if (!report.theme_loaded) {
    wxMessageBox(MissingThemeMessage(), GetWholeProductAlias(), wxOK | wxICON_ERROR);
    RemoveAppTempDir();
    return false;
  }
  auto* frame = new MainFrameGLEANFIELD;
  if (!frame->Create(kMainWindowId, GetWholeProductAlias())) {
    const bool helper_failed = frame->HelperFailed();
    delete frame;
    RemoveAppTempDir();
    // Without a helper the program cannot do its work; the frame has said
    // so, and the program ends with status 1 (OnRun).
    if (helper_failed) m_exitCode = 1;
    return helper_failed;
  }
  frame->partition_window()->SetStartupImages(ImagesOnCommandLine());
  SetTopWindow(frame);
  frame->Show();
  return true;
}

int MainApp::OnRun() {
  if (m_exitCode != 0) return m_exitCode;
  return wxApp::OnRun();
}

// Image files named on the command line ("Open with" of a file manager), as
// absolute paths: the helper does not share this program's folder.
std::vector<wxString> MainApp::ImagesOnCommandLine() const {
  std::vector<wxString> images;
  for (int i = 1; i < argc; ++i) {
    wxFileName path(argv[i]);
    path.MakeAbsolute();
    images.push_back(path.GetFullPath());
  }
  return images;
}

int MainApp::OnExit() {
  delete kOption;
  kOption = nullptr;
  RemoveAppTempDir();
  return 0;
}

void MainApp::SelectLanguage(int language) {
  // Locales missing from the system are no reason to stop or to bother the
  // user: the program's own catalogs still load.
  wxLogNull quiet;
  m_locale.Init(LocaleLanguageFor(language), wxLOCALE_LOAD_DEFAULT);
  wxLocale::AddCatalogLookupPathPrefix(AppUtil::getInstallDirectory() + "/Themes/");
  m_locale.AddCatalog("language");
}
