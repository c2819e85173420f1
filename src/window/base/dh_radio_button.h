// DhRadioButton: a picture radio button, one of a DhRadioManager group (the
// drive page's entries derive from it). Clicking an unselected radio selects
// it through its group, which clears the previous one, and sends
// wxEVT_DH_RADIO_BUTTON_SELECTED with its id; clicking the selected radio
// does nothing. A radio without a group only changes itself.
// User-interface thread only.
#pragma once

#include <wx/control.h>

#include "window/base/dh_picture_choice.h"

class DhRadioManager;

class DhRadioButton : public wxControl {
 public:
  DhRadioButton() = default;
  DhRadioButton(wxWindow* parent, int id, const wxBitmap& normal, const wxBitmap& checked,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = 0, const wxValidator& validator = wxDefaultValidator);
  bool Create(wxWindow* parent, int id, const wxBitmap& normal, const wxBitmap& checked,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = 0, const wxValidator& validator = wxDefaultValidator);

  void SetText(const wxString& text, DhRadioButtonTextOrientation orientation);
  void SetTextFont(const wxFont& font);
  wxSize GetTextSize() const;
  const wxString& GetNameText() const { return text_; }
  void SetImageTextDistance(int distance) { image_text_distance_ = distance; }
  int GetImageTextDistance() const { return image_text_distance_; }
  void SetBackgroundImage(const wxBitmap& background) { background_ = background; }
  void SetTextY(int y) { text_y_ = y; }
  int GetTextY() const { return text_y_; }

  bool GetValue() const { return value_; }
  // true selects this radio through its group (clearing the previous one);
  // false only clears this radio.
  void SetValue(bool value);
  void InternalSetValue(bool value) { value_ = value; }
  void SetRadioManager(DhRadioManager* manager) { radio_manager_ = manager; }
  void SetRadioIndex(int index) { radio_index_ = index; }
  int GetRadioIndex() const { return radio_index_; }

 protected:
  virtual const wxBitmap& GetCurrentStatusImage() const;
  virtual void OnPaint(wxPaintEvent& event);
  virtual void CalcControlSize();
  void OnLeftDown(wxMouseEvent& event);

  int radio_index_ = -1;
  wxBitmap normal_bitmap_;
  wxBitmap checked_bitmap_;
  wxBitmap background_;
  wxString text_;
  bool value_ = false;
  DhRadioButtonTextOrientation text_orientation_ = TEXT_RIGHT;
  int image_text_distance_ = 6;
  int text_y_ = 0;
  DhRadioManager* radio_manager_ = nullptr;  // not owned

 private:
  wxDECLARE_EVENT_TABLE();
};
