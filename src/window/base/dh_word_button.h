// DhWordButton: a text button painted from theme pictures. Each state
// picture (normal, hover, pressed) is cut into a left cap, a middle piece and
// a right cap; the middle is repeated across the label's width, so one
// picture serves every label in every language. The disabled picture is a
// greyed copy of the normal one.
//
// States: 0 normal, 1 hover, 2 pressed, 3 released, 4 left, 6 disabled.
// A press and a release on the button send one wxEVT_BUTTON with its id; a
// press released elsewhere sends nothing.
//
// Use: Create, SetStatusBitmap, optional SetBackgroundMode and colours,
// SetTextY, then SetText (which composes the pictures and sizes the button;
// call it again when the language changes). User-interface thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/dc.h>

enum DhWordButtonBgMode { BG_MODE_IMAGE = 0, BG_MODE_BRUSH = 1, BG_MODE_COLOUR = 2 };

class DhWordButton : public wxControl {
 public:
  enum Status { STATUS_NORMAL = 0, STATUS_HOVER = 1, STATUS_PRESSED = 2, STATUS_RELEASED = 3,
                STATUS_LEFT = 4, STATUS_DISABLED = 6 };

  DhWordButton();
  bool Create(wxWindow* parent, int id, const wxPoint& pos);

  // Cuts the pictures at x (left cap width) and width (middle width). The
  // normal picture must be valid; an invalid hover or pressed picture keeps
  // the previous slices (the normal picture is painted instead).
  virtual void SetStatusBitmap(wxBitmap& normal, int x, int width, wxBitmap& enter, wxBitmap& down);
  // The button shows `background` (usually its parent's picture): in
  // BG_MODE_IMAGE the part under the button, in BG_MODE_BRUSH tiled.
  void SetBackgroundMode(const wxBitmap& background, DhWordButtonBgMode mode);
  bool SetBackgroundColour(const wxColour& colour) override;
  // Sets the label and font, composes the state pictures and resizes the
  // button to them. Ignored before SetStatusBitmap.
  void SetText(const wxString& text, const wxFont& font);
  void SetTextY(int y) { text_y_ = y; }

  bool Enable(bool enable = true) override;
  virtual void Disable();

  int GetStatus() const { return status_; }
  const wxString& GetText() const { return text_; }
  int GetTextX() const { return text_x_; }
  int GetTextY() const { return text_y_; }

 protected:
  virtual void OnPaint(wxPaintEvent& event);
  virtual void OnEnter(wxMouseEvent& event);
  virtual void OnLeave(wxMouseEvent& event);
  virtual void OnDown(wxMouseEvent& event);
  virtual void OnDClick(wxMouseEvent& event);
  virtual void OnUp(wxMouseEvent& event);
  virtual void DrawExistBitmap(wxDC& dc, const wxBitmap& wanted, const wxBitmap& fallback);
  virtual void DrawBackground(wxDC& dc);
  virtual void AddTextToBitmap(wxBitmap& bitmap);
  virtual wxBitmap DrawDestBitmap(wxBitmap& left, wxBitmap& middle, wxBitmap& right);
  virtual void CalcTextX();
  virtual void CalcTextY();
  wxSize DoGetBestSize() const override;

  void SetStatusAndRepaint(int status);
  void DrawLabel(wxDC& dc);
  const wxBitmap& StatusBitmap() const;

  wxBitmap normal_bitmap_[3];
  wxBitmap normal_dest_;
  wxBitmap down_bitmap_[3];
  wxBitmap down_dest_;
  wxBitmap enter_bitmap_[3];
  wxBitmap enter_dest_;
  wxBitmap disable_dest_;
  int status_ = STATUS_NORMAL;
  wxBitmap background_[2];
  wxRect background_rect_;
  DhWordButtonBgMode bg_mode_ = BG_MODE_COLOUR;
  wxString text_;
  int text_x_ = 0;
  int text_y_ = 0;

 private:
  wxDECLARE_EVENT_TABLE();
};
