/*
 * Shared measuring and painting for the picture radio and check controls. The controls pass
 * pointers to their own fields in a DhPictureChoiceLook, and the paint dereferences every pointer,
 * so none may be null.
 */
#include "window/base/dh_picture_choice.h"

#include "window/base/dh_layout.h"

wxSize DhChoiceTextSize(const wxWindow& window, const wxString& text) {
  return text.empty() ? wxSize(0, 0) : window.GetTextExtent(text);
}

wxSize DhChoiceControlSize(const wxWindow& window, const wxBitmap& picture, const wxString& text,
                           int distance) {
  // For example, a 16x16 picture, a 60x14 label and a distance of 6 give a control of 82x16.
  return DhLayoutTextRightSize(picture.GetSize(), DhChoiceTextSize(window, text), distance);
}

void DhPaintPictureChoice(wxDC& dc, const wxWindow& window, const DhPictureChoiceLook& look) {
  const wxSize size = window.GetClientSize();
  if (look.background->IsOk()) dc.DrawBitmap(*look.background, 0, 0, true);
  const wxBitmap& picture = *look.picture;
  if (picture.IsOk()) {
    // The picture sits at x 0, centred vertically; a picture 16 high in a client 24 high is drawn
    // at y 4.
    dc.DrawBitmap(picture, 0, DhLayoutCentre(size.y, picture.GetHeight()), true);
  }
  dc.SetFont(window.GetFont());
  if (look.text->empty()) return;
  const wxSize text = dc.GetTextExtent(*look.text);
  dc.SetTextForeground(window.GetForegroundColour());
  if (look.orientation == TEXT_BOTTOM) {
    // TEXT_BOTTOM takes its y from the owner; TEXT_RIGHT centres the label vertically beside the
    // picture.
    dc.DrawText(*look.text, DhLayoutTextBottomX(picture.GetWidth(), text.x), look.text_y);
  } else {
    dc.DrawText(*look.text, picture.GetWidth() + look.image_text_distance,
                DhLayoutCentre(size.y, text.y));
  }
}
