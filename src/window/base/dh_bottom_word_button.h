// DhBottomWordButton: a DhWordButton whose picture is used whole, with the
// label centred below it (the toolbar's Home and Help). text_space_ is the
// gap between the picture and the label; set it before SetText.
#pragma once

#include "window/base/dh_word_button.h"

class DhBottomWordButton : public DhWordButton {
 public:
  DhBottomWordButton() = default;

  // x and width are ignored: the pictures are not cut.
  void SetStatusBitmap(wxBitmap& normal, int x, int width, wxBitmap& enter,
                       wxBitmap& down) override;
  void SetTextSpace(int space) { text_space_ = space; }
  int GetTextSpace() const { return text_space_; }

 protected:
  wxBitmap DrawDestBitmap(wxBitmap& picture, wxBitmap& unused_middle,
                          wxBitmap& unused_right) override;
  void CalcTextX() override;
  void CalcTextY() override;

  int text_space_ = 0;
};
