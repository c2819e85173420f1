// MainApp: the application object of Gleanfield. OnInit runs the start-up
// in its fixed order (English first; archive and image handlers; per-user
// folders; option file; theme) and then opens the main window. Files named
// on the command line are disk images to add on the drive page.
#pragma once

#include <vector>

#include <wx/app.h>
#include <wx/intl.h>

class MainApp : public wxApp {
 public:
  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;

  // Initialises the locale for a program language code (domain_language.h)
  // with the catalog "language" looked up under install folder + "/Themes/".
  void SelectLanguage(int language);

 private:
  std::vector<wxString> ImagesOnCommandLine() const;

  wxLocale m_locale;
  int m_exitCode = 0;  // set when start-up ends the program
};

wxDECLARE_APP(MainApp);
