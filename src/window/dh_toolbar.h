// DhToolbar: the strip at the top of the main window: its part of the window
// picture, the logo, the product name, and the Home and Help buttons at the
// right, which open the option file's home and help pages in the browser.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

class DhBottomWordButton;

class DhToolbar : public wxControl {
 public:
  enum { ID_HELP = 2, ID_HOME = 3 };

  DhToolbar() = default;
  ~DhToolbar() override;

  // Takes ownership of `background`; the toolbar is as large as it.
  bool Create(wxBitmap* background, wxWindow* parent, int id, const wxPoint& pos);
  void SetupString();
  void ChangeLanguage();

  DhBottomWordButton* home_button() const { return home_button_; }
  DhBottomWordButton* help_button() const { return help_button_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnHome(wxCommandEvent& event);
  void DoControlButtonLayout(wxSizeEvent& event);
  DhBottomWordButton* MakeButton(int id, const wxPoint& pos, const wxString& picture);

  wxBitmap* bg_bitmap_ = nullptr;
  int bg_width_ = 0;
  int bg_height_ = 0;
  wxBitmap* logo_bitmap_ = nullptr;
  DhBottomWordButton* home_button_ = nullptr;
  DhBottomWordButton* help_button_ = nullptr;
};
