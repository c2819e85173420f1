// widget-gallery [--theme FOLDER] [--screenshot FILE]
//
// Shows every control of the widget kit drawn from the shipped theme.
// FOLDER holds Themes/face.xml and Themes/default.zip (default: the build's
// install folder). With --screenshot the window writes a PNG of itself to
// FILE and the program ends: status 0 when the file was written.
#include <wx/app.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <cstdio>

#include "common/app_util.h"
#include "domain/domain_face.h"
#include "tools/widget-gallery/gallery_window.h"
#include "tools/widget-gallery/screenshot.h"

namespace {

class GalleryApp : public wxApp {
 public:
  bool OnInit() override {
    wxString theme_root = GF_DEFAULT_THEME_ROOT;
    for (int i = 1; i < argc; ++i) {
      const wxString arg = argv[i];
      if (arg == "--theme" && i + 1 < argc) {
        theme_root = argv[++i];
      } else if (arg == "--screenshot" && i + 1 < argc) {
        screenshot_ = argv[++i];
      } else {
        std::fprintf(stderr, "usage: widget-gallery [--theme FOLDER] [--screenshot FILE]\n");
        return false;
      }
    }
    AppUtil::SetInstallDirectory(theme_root);
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxInitAllImageHandlers();
    if (DomainFace::LoadFace(theme_root + "/Themes/face.xml") != 0) {
      std::fprintf(stderr, "widget-gallery: cannot read %s/Themes/face.xml\n",
                   static_cast<const char*>(theme_root.utf8_str()));
      return false;
    }
    window_ = new GalleryWindow;
    if (!window_->Create()) {
      std::fprintf(stderr, "widget-gallery: the theme pictures cannot be read\n");
      delete window_;
      return false;
    }
    window_->Centre();
    window_->Show();
    if (!screenshot_.empty()) {
      // Give the window manager and the first paints time to settle.
      timer_.Bind(wxEVT_TIMER, &GalleryApp::OnShoot, this);
      timer_.StartOnce(700);
    }
    return true;
  }

  int OnExit() override { return status_; }

 private:
  void OnShoot(wxTimerEvent&) {
    status_ = WriteWindowPng(window_->Content(), screenshot_) ? 0 : 1;
    if (status_ != 0) std::fprintf(stderr, "widget-gallery: could not write the screenshot\n");
    window_->Destroy();
  }

  GalleryWindow* window_ = nullptr;
  wxString screenshot_;
  wxTimer timer_;
  int status_ = 0;
};

}  // namespace

wxIMPLEMENT_APP(GalleryApp);
