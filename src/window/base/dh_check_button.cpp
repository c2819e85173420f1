/*
 * A two-picture check box control. A left click or double-click flips value_, repaints at once and
 * then sends the selection event, so handlers already read the new GetValue. Sizing and painting
 * go through the shared picture-choice helpers, which take the checked or normal picture from
 * GetCurrentStatusImage.
 */
#include "window/base/dh_check_button.h"

#include <wx/dcbuffer.h>

#include "window/base/dh_events.h"

wxBEGIN_EVENT_TABLE(DhCheckButton, wxControl)
  EVT_PAINT(DhCheckButton::OnPaint)
  EVT_LEFT_DOWN(DhCheckButton::OnLeftDown)
  // A quick second click arrives as a double-click; it is a click all the same.
  EVT_LEFT_DCLICK(DhCheckButton::OnLeftDown)
wxEND_EVENT_TABLE()

DhCheckButton::DhCheckButton(wxWindow* parent, int id, const wxBitmap& normal,
                             const wxBitmap& checked, const wxPoint& pos, const wxSize& size,
                             long style, const wxValidator& validator) {
  Create(parent, id, normal, checked, pos, size, style, validator);
}

bool DhCheckButton::Create(wxWindow* parent, int id, const wxBitmap& normal,
                           const wxBitmap& checked, const wxPoint& pos, const wxSize& size,
                           long style, const wxValidator& validator) {
  if (!wxControl::Create(parent, id, pos, size, style, validator, wxControlNameStr)) return false;
  normal_bitmap_ = normal;
  checked_bitmap_ = checked;
  // Create resets the state, so a control built through the two-step path starts unchecked with
  // index -1.
  value_ = false;
  check_index_ = -1;
  return true;
}

void DhCheckButton::SetText(const wxString& text, DhCheckButtonTextOrientation orientation) {
  text_ = text;
  text_orientation_ = orientation;
  // A TEXT_BOTTOM label leaves the size alone; the owner lays it out with GetTextSize.
  if (orientation == TEXT_RIGHT) CalcControlSize();
}

void DhCheckButton::SetTextFont(const wxFont& font) {
  SetFont(font);
  // The font is set before measuring because CalcControlSize reads the label extent in the
  // control's current font.
  CalcControlSize();
}

wxSize DhCheckButton::GetTextSize() const { return DhChoiceTextSize(*this, text_); }

void DhCheckButton::CalcControlSize() {
  SetSize(DhChoiceControlSize(*this, normal_bitmap_, text_, image_text_distance_));
}

const wxBitmap& DhCheckButton::GetCurrentStatusImage() const {
  return value_ ? checked_bitmap_ : normal_bitmap_;
}

void DhCheckButton::OnPaint(wxPaintEvent&) {
  wxBufferedPaintDC dc(this);
  DhPaintPictureChoice(dc, *this, {&background_, &GetCurrentStatusImage(), &text_,
                                   text_orientation_, image_text_distance_, text_y_});
}

void DhCheckButton::OnLeftDown(wxMouseEvent&) {
  value_ = !value_;
  // Refresh plus Update paints before the event goes out, so the new look shows even while a
  // handler runs.
  Refresh(false);
  Update();
  wxCommandEvent selected(wxEVT_DH_CHECK_BUTTON_SELECTED, GetId());
  GetEventHandler()->ProcessEvent(selected);
}
