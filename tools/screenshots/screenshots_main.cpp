// screenshots --out FOLDER --image CARD
//
// Opens Gleanfield's main window with a helper in user mode, walks through
// the wizard and writes a PNG of each page into FOLDER:
//   file-kinds.png   the file-kind page as it opens
//   drives.png       the drive page with the disk image CARD added
//   drives-none.png  the drive page when the helper reports no devices
//   file-kinds-de.png, drives-de.png, file-kinds-ja.png, drives-ja.png
//                    the two pages after switching to German and Japanese
//   about.png, about-ja.png  the About dialog in English and Japanese
//   scan.png         the scan page during a scan (paused) with a picture
//                    previewed, on a large image that begins with CARD;
//                    scan-de.png the same in German
//   recovery.png     the recovery dialog in its finished view
//   drives-reconnect.png  the drive page after the helper ended
// Ends with status 0 when every picture was written.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "common/app_util.h"
#include "domain/app_config.h"
#include "domain/domain_gf.h"
#include "domain/domain_language.h"
#include "domain/product_info.h"
#include "tools/widget-gallery/screenshot.h"
#include "window/app_startup.h"
#include "window/base/dh_check_button.h"
#include "window/base/dh_hyperlink_ctrl.h"
#include "window/base/dh_radio_manager.h"
#include "window/about_dialog.h"
#include "window/dh_disk_radio_button.h"
#include "window/dh_recovery_file_dialog.h"
#include "window/dh_recovery_file_window.h"
#include "window/dh_splitter_window.h"
#include "window/dh_recovery_partition_window.h"
#include "window/dh_recovery_type_window.h"
#include "window/main_frame.h"

namespace {

constexpr int kTick = 50;          // milliseconds between checks
constexpr int kSettle = 700;       // for the first paints after a change
constexpr int kPatience = 30000;   // for the helper's answers

void Click(wxWindow* window, int id) {
  wxCommandEvent click(wxEVT_BUTTON, id);
  window->GetEventHandler()->ProcessEvent(click);
}

class ScreenshotApp : public wxApp {
 public:
  bool OnInit() override {
    for (int i = 1; i + 1 < argc; i += 2) {
      if (argv[i] == "--out") out_ = argv[i + 1];
      if (argv[i] == "--image") image_ = argv[i + 1];
    }
    if (out_.empty() || image_.empty()) {
      std::fprintf(stderr, "usage: screenshots --out FOLDER --image CARD\n");
      return false;
    }
    image_ = wxFileName(image_).GetAbsolutePath();
    wxFileName::Mkdir(out_, 0755, wxPATH_MKDIR_FULL);
    AppUtil::SetInstallDirectory(GF_APP_DIR);
    if (!PrepareStartup().theme_loaded) {
      std::fprintf(stderr, "screenshots: the theme in %s cannot be read\n", GF_APP_DIR);
      return false;
    }
    gf::domain::HelperConnectOptions options = DomainGf::DefaultConnectOptions();
    options.allow_system = false;
    options.helper_program = std::string(GF_APP_DIR) + "/GleanfieldHelper";
    DomainGf::SetConnectOptions(options);
    // The pictures start in English, whatever the display's language.
    DomainLanguage::SetDefaultLanguage(kLanguageEnglish);
    frame_ = new MainFrameGLEANFIELD;
    if (!frame_->Create(2000, GetWholeProductAlias())) return false;
    frame_->Show();
    BuildSteps();
    timer_.Bind(wxEVT_TIMER, &ScreenshotApp::OnTick, this);
    timer_.Start(kTick);
    return true;
  }

  int OnExit() override {
    RemoveAppTempDir();
    std::error_code ignored;
    if (!long_image_folder_.empty()) std::filesystem::remove_all(long_image_folder_, ignored);
    if (!recovered_.empty()) std::filesystem::remove_all(recovered_, ignored);
    return status_;
  }

 private:
  // A step runs when its condition holds; it fails when that takes too long.
  struct Step {
    const char* what;
    std::function<bool()> ready;
    std::function<void()> run;
  };

  void BuildSteps() {
    DhRecoveryTypeWindow* kinds = frame_->type_window();
    DhRecoveryPartitionWindow* drives = frame_->partition_window();
    auto settled = [this] { return waited_ >= kSettle; };
    auto always = [] { return true; };
    steps_ = {
        {"file-kind page", settled, [this] { Shoot("file-kinds.png"); }},
        {"ticks and Next", always,
         [kinds] {
           kinds->all_button()->SetValue(false);
           kinds->photo_button()->SetValue(true);
           kinds->document_button()->SetValue(true);
           kinds->Refresh();
           Click(kinds, DhRecoveryTypeWindow::ID_NEXT);
         }},
        {"device list", [drives] { return drives->list_window() != nullptr; },
         [this, drives] {
           entries_ = drives->Entries().size();
           DhRecoveryPartitionWindow::SetImageFileChooser([this](wxWindow*) { return image_; });
           wxHyperlinkEvent link(drives->import_link(), DhRecoveryPartitionWindow::ID_IMPORT,
                                 wxEmptyString);
           drives->GetEventHandler()->ProcessEvent(link);
         }},
        {"image added", [this, drives] { return drives->Entries().size() > entries_; },
         [this] { waited_ = 0; }},
        {"drive page", settled, [this] { Shoot("drives.png"); }},
    };
    AddScanSteps();
    steps_.insert(steps_.end(), {
        {"Back", always, [drives] { Click(drives, DhRecoveryPartitionWindow::ID_BACK); }},
        {"answer without devices", [kinds] { return kinds->IsShown(); },
         [this, kinds, drives] {
           // What the client hands the page when the helper lists no
           // devices: a root without children. Given here, without asking
           // the helper, whose answer on this machine always has some.
           kinds->Show(false);
           drives->Show(true);
           drives->query()->device_root = new ZqDir();
           drives->query()->device_root->name = "root";
           wxCommandEvent none(wxEVT_GET_DEVICE_LIST, 0);
           drives->GetEventHandler()->ProcessEvent(none);
           waited_ = 0;
         }},
        {"empty drive page", settled, [this] { Shoot("drives-none.png"); }},
    });
    AddLanguageSteps(kLanguageGerman, "de");
    AddLanguageSteps(kLanguageJapanese, "ja");
    AddAboutSteps("about-ja.png");
    steps_.push_back({"English", always, [this] { SelectLanguage(kLanguageEnglish); }});
    AddAboutSteps("about.png");
    AddHelperGoneSteps();
  }

  // The card followed by a long empty stretch, so that the scan is still
  // running when the picture is taken.
  wxString MakeLongImage() {
    namespace fs = std::filesystem;
    const std::string card(image_.utf8_str());
    std::string folder = fs::temp_directory_path().string() + "/gleanfield-screenshot-XXXXXX";
    if (!::mkdtemp(folder.data())) return wxString();
    long_image_folder_ = folder;
    long_image_ = folder + "/card.img";
    std::error_code error;
    fs::copy_file(card, long_image_, fs::copy_options::overwrite_existing, error);
    if (!error) fs::resize_file(long_image_, 32ull << 30, error);
    if (error) std::fprintf(stderr, "screenshots: %s\n", error.message().c_str());
    return wxString::FromUTF8(long_image_.c_str());
  }

  void AddScanSteps() {
    DhRecoveryPartitionWindow* drives = frame_->partition_window();
    DhRecoveryFileWindow* scan = frame_->file_window();
    DhSplitterWindow* browser = scan->browser();
    auto settled = [this] { return waited_ >= kSettle; };
    auto always = [] { return true; };
    steps_.insert(steps_.end(), {
        {"long image", always, [this, drives] {
           const wxString path = MakeLongImage();
           entries_ = drives->Entries().size();
           DhRecoveryPartitionWindow::SetImageFileChooser([path](wxWindow*) { return path; });
           wxHyperlinkEvent link(drives->import_link(), DhRecoveryPartitionWindow::ID_IMPORT,
                                 wxEmptyString);
           drives->GetEventHandler()->ProcessEvent(link);
         }},
        {"long image added", [this, drives] { return drives->Entries().size() > entries_; },
         [drives] {
           drives->Entries().back()->SetValue(true);
           Click(drives, DhRecoveryPartitionWindow::ID_SCAN);
         }},
        {"pictures found", [browser, scan] {
           return browser->FolderItem("jpg").IsOk() && scan->gauge()->GetValue() >= 2;
         },
         [scan] { Click(scan, DhRecoveryFileWindow::ID_PAUSE); }},
        {"paused", [scan] { return scan->pause_button()->IsEnabled(); },
         [browser] {
           browser->SelectItem(browser->FolderItem("jpg"));
           browser->ClickListName(0);
         }},
        {"preview", [browser] { return browser->preview_image() != nullptr; },
         [this] { waited_ = 0; }},
        {"scan page", settled, [this] { Shoot("scan.png"); }},
        {"German", always, [this] { SelectLanguage(kLanguageGerman); }},
        {"German scan page", settled, [this] { Shoot("scan-de.png"); }},
        {"English again", always, [this] { SelectLanguage(kLanguageEnglish); }},
        {"Stop", always, [scan] { Click(scan, DhRecoveryFileWindow::ID_STOP); }},
        {"stopped", [scan] { return !scan->stop_button()->IsEnabled() &&
                                    scan->StateLine().StartsWith("Scan stopped"); },
         [this, browser, scan] {
           browser->ClickTreeBox(browser->root_item());
           recovered_ = std::filesystem::temp_directory_path().string() +
                        "/gleanfield-screenshot-out-" + std::to_string(::getpid());
           std::filesystem::create_directory(recovered_);
           const wxString folder = wxString::FromUTF8(recovered_.c_str());
           DhSplitterWindow::SetFolderChooser([folder](const wxString&) { return folder; });
           // Modal: the steps below run inside the dialog's own loop. Not from
           // this timer's callback, which would hold the timer until it ends.
           CallAfter([scan] { Click(scan, DhRecoveryFileWindow::ID_RECOVER); });
         }},
        {"recovery finished", [this] {
           dialog_ = FindRecoveryDialog();
           return dialog_ && dialog_->finished();
         },
         [this] { waited_ = 0; }},
        {"recovery dialog", settled, [this] {
           ShootWindow(dialog_, "recovery.png");
           wxCommandEvent close(wxEVT_BUTTON, DhRecoveryFileDialog::ID_CLOSE);
           wxPostEvent(dialog_, close);
         }},
        {"dialog closed", [] { return FindRecoveryDialog() == nullptr; },
         [scan] { Click(scan, DhRecoveryFileWindow::ID_BACK); }},
        {"drive page again", [drives] { return drives->IsShown(); }, [this] { waited_ = 0; }},
    });
  }

  // The helper ends unexpectedly: the drive page offers to reconnect.
  void AddHelperGoneSteps() {
    DhRecoveryPartitionWindow* drives = frame_->partition_window();
    steps_.push_back({"helper ended", [] { return true; }, [] {
                        if (DomainGf::gf_) ::kill(DomainGf::gf_->user_helper_pid(), SIGKILL);
                      }});
    steps_.push_back({"reconnect offer",
                      [drives] {
                        return drives->reconnect_button() && drives->reconnect_button()->IsShown();
                      },
                      [this] { waited_ = 0; }});
    steps_.push_back({"drive page without helper", [this] { return waited_ >= kSettle; },
                      [this] { Shoot("drives-reconnect.png"); }});
  }

  static DhRecoveryFileDialog* FindRecoveryDialog() {
    for (wxWindow* window : wxTopLevelWindows) {
      if (auto* dialog = dynamic_cast<DhRecoveryFileDialog*>(window)) return dialog;
    }
    return nullptr;
  }

  void SelectLanguage(int code) {
    wxCommandEvent item(wxEVT_MENU, code);
    frame_->GetEventHandler()->ProcessEvent(item);
    waited_ = 0;
  }

  // Back to the file-kind page, the language, then both pages.
  void AddLanguageSteps(int code, const wxString& suffix) {
    DhRecoveryTypeWindow* kinds = frame_->type_window();
    DhRecoveryPartitionWindow* drives = frame_->partition_window();
    auto settled = [this] { return waited_ >= kSettle; };
    auto always = [] { return true; };
    const std::string kinds_png = std::string(("file-kinds-" + suffix + ".png").utf8_str());
    const std::string drives_png = std::string(("drives-" + suffix + ".png").utf8_str());
    steps_.push_back({"Back", always, [drives] { Click(drives, DhRecoveryPartitionWindow::ID_BACK); }});
    steps_.push_back({"file-kind page", [kinds] { return kinds->IsShown(); },
                      [this, code] { SelectLanguage(code); }});
    steps_.push_back({"translated file-kind page", settled,
                      [this, kinds_png] { Shoot(kinds_png.c_str()); }});
    steps_.push_back({"Next", always, [kinds] { Click(kinds, DhRecoveryTypeWindow::ID_NEXT); }});
    steps_.push_back({"translated device list", [drives] { return drives->list_window() != nullptr; },
                      [this] { waited_ = 0; }});
    steps_.push_back({"translated drive page", settled,
                      [this, drives_png] { Shoot(drives_png.c_str()); }});
  }

  void AddAboutSteps(const char* name) {
    steps_.push_back({"About", [] { return true; }, [this] {
                        about_ = new AboutDialog;
                        about_->Create(nullptr, nullptr, wxID_ANY, wxGetTranslation("About", "language"),
                                       wxDefaultPosition, wxSize(447, 289),
                                       wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU);
                        about_->Show();
                        waited_ = 0;
                      }});
    steps_.push_back({"About dialog", [this] { return waited_ >= kSettle; }, [this, name] {
                        ShootWindow(about_, name);
                        about_->Destroy();
                        about_ = nullptr;
                      }});
  }

  void OnTick(wxTimerEvent&) {
    waited_ += kTick;
    if (next_ >= steps_.size()) {
      timer_.Stop();
      frame_->Close(true);
      return;
    }
    Step& step = steps_[next_];
    if (step.ready()) {
      // Counted first: a step that opens a modal dialog returns only after
      // the steps run by the ticks inside the dialog's loop.
      ++next_;
      step.run();
      return;
    }
    if (waited_ > kPatience) {
      std::fprintf(stderr, "screenshots: gave up waiting for the %s\n", step.what);
      status_ = 1;
      next_ = steps_.size();
    }
  }

  void Shoot(const char* name) { ShootWindow(frame_, name); }

  void ShootWindow(wxWindow* window, const char* name) {
    const wxString path = out_ + "/" + name;
    if (WriteWindowPng(window, path)) {
      std::printf("%s\n", static_cast<const char*>(path.utf8_str()));
    } else {
      std::fprintf(stderr, "screenshots: could not write %s\n",
                   static_cast<const char*>(path.utf8_str()));
      status_ = 1;
    }
    waited_ = 0;
  }

  MainFrameGLEANFIELD* frame_ = nullptr;
  AboutDialog* about_ = nullptr;
  DhRecoveryFileDialog* dialog_ = nullptr;
  std::string long_image_folder_;
  std::string long_image_;
  std::string recovered_;
  wxString out_;
  wxString image_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  size_t entries_ = 0;
  int waited_ = 0;
  wxTimer timer_;
  int status_ = 0;
};

}  // namespace

wxIMPLEMENT_APP(ScreenshotApp);
