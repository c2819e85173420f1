// DhRecoveryTypeWindow: the wizard's first page. Four picture check buttons
// (All, Photo, Media, Document) under a one-line tip, and Next, which hands
// the kinds bit set (1 photos, 2 media, 4 documents; 0 all) to the drive page
// with NOTIFY_TYPE_NEXT. The ticks stay as they were when the page comes back.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

#include "window/cjx_subject.h"

class DhCheckButton;
class DhWordButton;

class DhRecoveryTypeWindow : public wxControl, public CjxObserver, public CjxSubject {
 public:
  enum { ID_ALL = 1, ID_PHOTO = 2, ID_DOCUMENT = 3, ID_MEDIA = 4, ID_NEXT = 5 };

  DhRecoveryTypeWindow() = default;
  // The page is as large as `background` (not owned) and has no border,
  // whatever size and style are passed.
  bool Create(wxBitmap* background, wxWindow* parent, int id, const wxPoint& pos,
              const wxSize& size = wxDefaultSize, long style = 0,
              const wxValidator& validator = wxDefaultValidator);
  void SetupString();
  void ChangeLanguage();
  void AcceptMessage(CjxSubject* subject, void* payload) override;

  // The kinds bit set the ticked buttons stand for.
  int CheckedKinds() const;

  DhCheckButton* all_button() const { return m_allButton; }
  DhCheckButton* photo_button() const { return m_photoButton; }
  DhCheckButton* document_button() const { return m_documentButton; }
  DhCheckButton* media_button() const { return m_mediaButton; }
  DhWordButton* next_button() const { return m_nextButton; }
  // The tip's text and where it is drawn, in page coordinates.
  wxString TipText() const;
  wxRect TipRect() const;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnNext(wxCommandEvent& event);
  void DoControlNextLayout(wxSizeEvent& event);
  DhCheckButton* MakeCheckButton(int id, const wxString& kind, int x);

  wxBitmap* m_background = nullptr;
  int m_width = 0;
  int m_height = 0;
  DhCheckButton* m_allButton = nullptr;
  DhCheckButton* m_photoButton = nullptr;
  DhCheckButton* m_documentButton = nullptr;
  DhCheckButton* m_mediaButton = nullptr;
  int m_checkRowY = 0;
  DhWordButton* m_nextButton = nullptr;
};
