// DhRecoveryFileWindow: the wizard's third page. It shows itself on
// NOTIFY_PARTITION_SCAN with the chosen partition and kinds, and its Back
// button returns to the drive page with NOTIFY_FILE_BACK.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

#include "window/cjx_subject.h"

class DhWordButton;
struct RecoveryQueryObject;

class DhRecoveryFileWindow : public wxControl, public CjxObserver, public CjxSubject {
 public:
  enum { ID_BACK = 1 };

  DhRecoveryFileWindow() = default;
  bool Create(wxBitmap* background, wxWindow* parent, int id, const wxPoint& pos,
              const wxSize& size = wxDefaultSize, long style = 0,
              const wxValidator& validator = wxDefaultValidator);
  void SetupString();
  void ChangeLanguage();
  void AcceptMessage(CjxSubject* subject, void* payload) override;

  // The query handed over by the last NOTIFY_PARTITION_SCAN (not owned).
  RecoveryQueryObject* query() const { return m_query; }
  DhWordButton* back_button() const { return m_backButton; }
  // The line naming the partition to be scanned.
  wxString HeadLine() const;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnBack(wxCommandEvent& event);

  wxBitmap* m_background = nullptr;
  int m_width = 0;
  int m_height = 0;
  DhWordButton* m_backButton = nullptr;
  RecoveryQueryObject* m_query = nullptr;
};
