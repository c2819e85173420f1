// DhCheckButton: a picture check box (the file-kind choices). A click
// toggles it, repaints it and sends wxEVT_DH_CHECK_BUTTON_SELECTED with its
// id. User-interface thread only.
#pragma once

#include <wx/control.h>

#include "window/base/dh_picture_choice.h"

class DhCheckButton : public wxControl {
 public:
  DhCheckButton() = default;
  DhCheckButton(wxWindow* parent, int id, const wxBitmap& normal, const wxBitmap& checked,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = 0, const wxValidator& validator = wxDefaultValidator);
  bool Create(wxWindow* parent, int id, const wxBitmap& normal, const wxBitmap& checked,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = 0, const wxValidator& validator = wxDefaultValidator);

  // With TEXT_RIGHT the control sizes itself; with TEXT_BOTTOM the owner
  // gives the size and the label's y (SetTextY).
  void SetText(const wxString& text, DhCheckButtonTextOrientation orientation);
  void SetTextFont(const wxFont& font);
  wxSize GetTextSize() const;
  const wxString& GetNameText() const { return text_; }
  void SetImageTextDistance(int distance) { image_text_distance_ = distance; }
  int GetImageTextDistance() const { return image_text_distance_; }
  void SetBackgroundImage(const wxBitmap& background) { background_ = background; }
  void SetTextY(int y) { text_y_ = y; }
  int GetTextY() const { return text_y_; }

  bool GetValue() const { return value_; }
  void SetValue(bool value) { InternalSetValue(value); }
  void InternalSetValue(bool value) { value_ = value; }
  void SetCheckIndex(int index) { check_index_ = index; }
  int GetCheckIndex() const { return check_index_; }

 protected:
  virtual const wxBitmap& GetCurrentStatusImage() const;
  virtual void OnPaint(wxPaintEvent& event);
  virtual void CalcControlSize();
  void OnLeftDown(wxMouseEvent& event);

  int check_index_ = -1;
  wxBitmap normal_bitmap_;
  wxBitmap checked_bitmap_;
  wxBitmap background_;
  wxString text_;
  bool value_ = false;
  DhCheckButtonTextOrientation text_orientation_ = TEXT_RIGHT;
  int image_text_distance_ = 6;
  int text_y_ = 0;

 private:
  wxDECLARE_EVENT_TABLE();
};
