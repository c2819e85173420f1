/*
 * Adapts the three-slice word button to one whole picture with its label centred below. The
 * pictures are stored uncut in slot 0, and the label position and the composed picture both come
 * from DhLayoutBottomButton, so the two always agree.
 */
#include "window/base/dh_bottom_word_button.h"

#include "window/base/dh_compose.h"
#include "window/base/dh_layout.h"

void DhBottomWordButton::SetStatusBitmap(wxBitmap& normal, int, int, wxBitmap& enter,
                                         wxBitmap& down) {
  wxCHECK_RET(normal.IsOk(), "a toolbar button needs a normal picture");
  normal_bitmap_[0] = normal;
  if (enter.IsOk()) enter_bitmap_[0] = enter;
  if (down.IsOk()) down_bitmap_[0] = down;
}

void DhBottomWordButton::CalcTextX() {
  const wxSize text = text_.empty() ? wxSize(0, 0) : GetTextExtent(text_);
  // This uses the same extent rule as DrawDestBitmap. For example, a picture 32 wide and a label
  // 50 wide give text_x 0, and the picture is pasted at x 9.
  text_x_ = DhLayoutBottomButton(normal_bitmap_[0].GetSize(), text, text_space_).text_x;
}

void DhBottomWordButton::CalcTextY() {
  text_y_ = normal_bitmap_[0].GetHeight() + text_space_;
}

wxBitmap DhBottomWordButton::DrawDestBitmap(wxBitmap& picture, wxBitmap&, wxBitmap&) {
  const wxSize text = text_.empty() ? wxSize(0, 0) : GetTextExtent(text_);
  const DhBottomButtonLayout layout = DhLayoutBottomButton(picture.GetSize(), text, text_space_);
  wxImage result = DhBlankImage(layout.width, layout.height, true);
  DhPasteImage(result, DhImageWithAlpha(picture), layout.picture_x, 0);
  return wxBitmap(result);
}
