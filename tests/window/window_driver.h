// Driving the real main window the way a person does: mouse clicks through
// wxUIActionSimulator, waits that keep the event loop running, and a
// modal-dialog hook that answers message boxes before they show.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <sys/stat.h>

#include <cstdlib>

#include "common/app_util.h"
#include "domain/app_config.h"
#include "domain/domain_face.h"
#include "domain/domain_option.h"
#include "domain/linux/helper_connection.h"
#include "domain/linux/helper_service.h"
#include "window/app_startup.h"
#include "../common/wx_test_env.h"

namespace gf_test {

// Runs a tool to its end; an empty text when it exited with 0.
inline std::string RunTool(const std::vector<std::string>& argv) {
  gf::domain::ProgramRun run = gf::domain::RunProgram(argv);
  if (!run.started) return run.error;
  if (run.exit_status != 0) return argv[0] + " exited with " + std::to_string(run.exit_status);
  return "";
}

inline bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  wxStopWatch watch;
  while (!done()) {
    if (watch.Time() > ms) return false;
    PumpEvents(20);
  }
  return true;
}

// Answers every message box at once with OK and keeps what it said; other
// dialogs (the program's own progress dialogs) show as usual.
class DialogCatcher : public wxModalDialogHook {
 public:
  DialogCatcher() { Register(); }
  std::vector<wxString> messages;

 protected:
  int Enter(wxDialog* dialog) override {
    auto* box = dynamic_cast<wxMessageDialog*>(dialog);
    if (!box && !answer_all_) return wxID_NONE;
    messages.push_back(box ? box->GetMessage() : dialog->GetTitle());
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}

 public:
  bool answer_all_ = true;
};

// The program's per-user folders under `scratch`, so that the user's own are
// neither read nor changed, and the built install folder with its theme.
inline bool StartInScratchFolders(const std::string& scratch, const std::string& install_folder) {
  const std::string run = scratch + "/run";
  ::mkdir(run.c_str(), 0700);
  ::setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  AppUtil::SetInstallDirectory(install_folder);
  return PrepareStartup().theme_loaded;
}

// Undoes StartInScratchFolders.
inline void EndStartup() {
  RemoveAppTempDir();
  delete kOption;
  kOption = nullptr;
  gFaceConfigMap.clear();
  AppUtil::SetInstallDirectory("");
}

// A helper in user mode from the build; tests never touch the system service.
inline gf::domain::HelperConnectOptions UserModeHelper(const std::string& scratch) {
  gf::domain::HelperConnectOptions options;
  options.allow_system = false;
  options.helper_program = std::string(GF_BINARY_DIR) + "/bin/GleanfieldHelper";
  options.version_file = scratch + "/version.txt";
  options.version = "3.2.19";
  options.user_log_path = scratch + "/helper.log";
  return options;
}

inline wxPoint Centre(wxWindow* window) {
  const wxSize size = window->GetSize();
  return window->ClientToScreen(wxPoint(size.x / 2, size.y / 2));
}

inline void ClickAt(const wxPoint& screen) {
  wxUIActionSimulator mouse;
  mouse.MouseMove(screen);
  PumpEvents(60);
  mouse.MouseDown();
  PumpEvents(60);
  mouse.MouseUp();
  PumpEvents(120);
}

inline void Click(wxWindow* window) { ClickAt(Centre(window)); }

}  // namespace gf_test
