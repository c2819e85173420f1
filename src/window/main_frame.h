// MainFrame: a product frame of fixed size with the application icon; closing
// it removes the temporary folder and ends the program.
//
// MainFrameGLEANFIELD: Gleanfield's main window. Its client area is the
// theme's window picture: the toolbar on top and below it the three wizard
// pages (file kinds, drive, scan), one visible at a time, which move the
// wizard on through their notifications. It owns the menu and the locale of
// the chosen language, and reaches the helper when it is created.
#pragma once

#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/frame.h>

// Asks the main window to switch to the language whose program code is the
// event's id (domain_language.h); any other id gives the system's language.
wxDECLARE_EVENT(wxEVT_SELECT_LANGUAGE, wxCommandEvent);

class DhRecoveryFileWindow;
class DhRecoveryPartitionWindow;
class DhRecoveryTypeWindow;
class DhToolbar;
class wxLocale;

class MainFrame : public wxFrame {
 public:
  MainFrame();
  ~MainFrame() override;

  virtual bool Create(int id, const wxString& title);
  // The size is the size of the client area.
  virtual bool CreateWithSize(int id, const wxString& title, const wxSize& size);
  virtual void OnClose(wxCloseEvent& event);
  // The result of an update check (wxEVT_CHECK_FOR_UPDATE): the version the
  // maker offers, "" when the check failed. Tells the user, and offers the
  // home page when a newer version exists.
  void OnCheckForUpdate(wxCommandEvent& event);

  // What the user is told when an update check fails.
  static wxString UpdateFailedMessage();
  static wxString LatestVersionMessage();
  static wxString NewVersionMessage(const wxString& offered);

 protected:
  void SetAppIcon();
};

class MainFrameGLEANFIELD : public MainFrame {
 public:
  enum {
    ID_TOOLBAR = 2003,
    ID_TYPE_WINDOW = 2004,
    ID_PARTITION_WINDOW = 2005,
    ID_FILE_WINDOW = 2006,
    ID_MENU_HELP = 5000,     // wxID_OPEN
    ID_MENU_SUPPORT = 5003,  // wxID_SAVE
    ID_MENU_UPDATE = 5004,   // wxID_SAVEAS
    ID_MENU_QUIT = 5006,     // wxID_EXIT
    ID_MENU_ABOUT = 5014,    // wxID_ABOUT
  };

  MainFrameGLEANFIELD();
  ~MainFrameGLEANFIELD() override;

  // Builds the window and reaches the helper. False when the frame cannot be
  // made or no helper can be reached; in the second case the user has been
  // told in a message box and HelperFailed() is true.
  bool Create(int id, const wxString& title) override;
  void SetupMenu();
  // Replaces the frame's locale with one for a program language code.
  void SelectLanguage(int language);
  void StoreLanguage(int language);

  bool HelperFailed() const { return m_helperFailed; }
  int language() const { return m_language; }
  const wxLocale* locale() const { return m_locale; }
  DhToolbar* toolbar() const { return m_toolbar; }
  DhRecoveryTypeWindow* type_window() const { return m_typeWindow; }
  DhRecoveryPartitionWindow* partition_window() const { return m_partitionWindow; }
  DhRecoveryFileWindow* file_window() const { return m_fileWindow; }

  // The text the user is shown when the helper cannot be reached.
  static wxString HelperFailureMessage(const wxString& detail);

 private:
  void OnMenuItemClick(wxCommandEvent& event);
  void OnLanguage(wxCommandEvent& event);
  void ShowAboutDialog();
  void ChangeLanguage();

  DhToolbar* m_toolbar = nullptr;
  wxBitmap* m_pageBackground = nullptr;
  DhRecoveryTypeWindow* m_typeWindow = nullptr;
  DhRecoveryPartitionWindow* m_partitionWindow = nullptr;
  DhRecoveryFileWindow* m_fileWindow = nullptr;
  wxLocale* m_locale = nullptr;
  int m_language = 0;
  bool m_helperFailed = false;
};
