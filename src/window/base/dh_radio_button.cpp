/*
 * A picture radio control whose selection goes through its DhRadioManager when it has one. The
 * manager sets the flags and repaints, and the control then sends its selection event. Painting
 * and sizing use the shared picture-choice helpers, which take the checked or normal picture from
 * GetCurrentStatusImage.
 */
#include "window/base/dh_radio_button.h"

#include <wx/dcbuffer.h>

#include "window/base/dh_events.h"
#include "window/base/dh_radio_manager.h"

wxBEGIN_EVENT_TABLE(DhRadioButton, wxControl)
  EVT_PAINT(DhRadioButton::OnPaint)
  EVT_LEFT_DOWN(DhRadioButton::OnLeftDown)
  // A quick second click arrives as a double-click; it is a click all the same.
  EVT_LEFT_DCLICK(DhRadioButton::OnLeftDown)
wxEND_EVENT_TABLE()

DhRadioButton::DhRadioButton(wxWindow* parent, int id, const wxBitmap& normal,
                             const wxBitmap& checked, const wxPoint& pos, const wxSize& size,
                             long style, const wxValidator& validator) {
  Create(parent, id, normal, checked, pos, size, style, validator);
}

bool DhRadioButton::Create(wxWindow* parent, int id, const wxBitmap& normal,
                           const wxBitmap& checked, const wxPoint& pos, const wxSize& size,
                           long style, const wxValidator& validator) {
  if (!wxControl::Create(parent, id, pos, size, style, validator, wxControlNameStr)) return false;
  // With wxBG_STYLE_PAINT the system does not erase the background, and all background drawing is
  // left to OnPaint, which paints through a buffer.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  normal_bitmap_ = normal;
  checked_bitmap_ = checked;
  value_ = false;
  radio_index_ = -1;
  return true;
}

void DhRadioButton::SetText(const wxString& text, DhRadioButtonTextOrientation orientation) {
  text_ = text;
  text_orientation_ = orientation;
  if (orientation == TEXT_RIGHT) CalcControlSize();
}

void DhRadioButton::SetTextFont(const wxFont& font) {
  SetFont(font);
  CalcControlSize();
}

wxSize DhRadioButton::GetTextSize() const { return DhChoiceTextSize(*this, text_); }

void DhRadioButton::CalcControlSize() {
  SetSize(DhChoiceControlSize(*this, normal_bitmap_, text_, image_text_distance_));
}

void DhRadioButton::SetValue(bool value) {
  // The group path needs both a manager and an index from AddRadio; otherwise only the flag
  // changes, with no repaint.
  if (value && radio_manager_ && radio_index_ >= 0) {
    radio_manager_->AcceptStatusChange(radio_index_);
    return;
  }
  value_ = value;
}

const wxBitmap& DhRadioButton::GetCurrentStatusImage() const {
  return value_ ? checked_bitmap_ : normal_bitmap_;
}

void DhRadioButton::OnPaint(wxPaintEvent&) {
  wxBufferedPaintDC dc(this);
  DhPaintPictureChoice(dc, *this, {&background_, &GetCurrentStatusImage(), &text_,
                                   text_orientation_, image_text_distance_, text_y_});
}

void DhRadioButton::OnLeftDown(wxMouseEvent&) {
  // Returning here also keeps a double-click on a freshly selected radio from sending a second
  // event.
  if (value_) return;
  if (radio_manager_ && radio_index_ >= 0) {
    radio_manager_->AcceptStatusChange(radio_index_);
  } else {
    value_ = true;
    Refresh(false);
  }
  // The event goes out after the state change, so handlers already see this radio selected and the
  // previous one cleared.
  wxCommandEvent selected(wxEVT_DH_RADIO_BUTTON_SELECTED, GetId());
  GetEventHandler()->ProcessEvent(selected);
}
