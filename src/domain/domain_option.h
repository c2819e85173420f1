// DomainOption: the read-only option file option.cfg beside the program.
//
// The settings are the child nodes of the first child element of the root,
// taken strictly by position (element names never matter; a comment takes
// a position, whitespace-only text does not):
//   1 help page, 2 held, 3 support page, 4 held,
//   5 update-description prefix (m_updateAddress = value + "-update.xml"),
//   6 home page, 7 held.
// Created and read once at start-up on the user-interface thread.
#pragma once

#include <wx/string.h>
#include <wx/xml/xml.h>

class DomainOption {
 public:
  DomainOption() = default;
  explicit DomainOption(const wxString& path) : m_filePath(path) {}
  virtual ~DomainOption() = default;

  void SetFilePath(const wxString& path);

  // True when the file exists, loads as UTF-8 XML and has a root element.
  bool CheckIntegrity();
  // Reads the settings; true only when all seven positions are present. The
  // settings before the first missing position are set even on false.
  bool Init();

  const wxString& GetFilePath() const { return m_filePath; }
  const wxString& GetHelpPage() const { return m_helpPage; }
  const wxString& GetSupportPage() const { return m_supportPage; }
  const wxString& GetUpdateAddress() const { return m_updateAddress; }
  const wxString& GetHomePage() const { return m_homePage; }
  // Settings 1 to 7 as read (setting 5 without its suffix); "" out of range.
  wxString GetSetting(int position) const;

  // Starts the update check on a worker thread; its result arrives later as
  // wxEVT_CHECK_FOR_UPDATE at the application's top window (update_check.h).
  // An update address that is not an http or https URL ends the check at
  // once, with nothing queued.
  void StartCheckVersionNoForUpdate();

 private:
  wxString m_filePath;
  wxXmlDocument m_document;
  wxString m_helpPage;
  wxString m_setting2;
  wxString m_supportPage;
  wxString m_setting4;
  wxString m_updateAddress;
  wxString m_homePage;
  wxString m_setting7;
  wxString m_updatePrefix;
};
