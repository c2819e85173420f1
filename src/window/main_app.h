// MainApp: the application object of Gleanfield. OnInit runs the start-up
// in its fixed order (English first; archive and image handlers; per-user
// folders; option file; theme) and then opens the first window.
#pragma once

#include <wx/app.h>
#include <wx/intl.h>

class MainApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;

  // Initialises the locale for a wxLanguage value with the catalog
  // "language" looked up under install folder + "/Themes/".
  void SelectLanguage(int language);

 private:
  wxLocale m_locale;
};

wxDECLARE_APP(MainApp);
