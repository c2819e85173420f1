/*
 * Pure arithmetic behind the button layouts; nothing here touches a window or a drawing context.
 */
#include "window/base/dh_layout.h"

#include <algorithm>

DhWordButtonLayout DhLayoutWordButton(int left_width, int text_width, int right_width) {
  return {left_width + text_width + right_width, left_width};
}

DhBottomButtonLayout DhLayoutBottomButton(wxSize picture, wxSize text, int text_space) {
  DhBottomButtonLayout layout{};
  layout.text_x = text.x <= picture.x ? (picture.x - text.x) / 2 : 0;
  layout.text_y = picture.y + text_space;
  layout.width = std::max(text.x, picture.x);
  // For example, a picture of 32x32, a label of 50x14 and a gap of 4 give text_x 0, text_y 36,
  // width 50, height 60 and picture_x 9.
  layout.height = text.y + layout.text_y + 10;
  layout.picture_x = (layout.width - picture.x) / 2;
  return layout;
}

wxSize DhLayoutTextRightSize(wxSize picture, wxSize text, int distance) {
  return wxSize(picture.x + text.x + distance, std::max(text.y, picture.y));
}

int DhLayoutTextBottomX(int picture_width, int text_width) {
  // A wider label gives a negative centre, which is clamped to 0 so the label starts at the
  // picture's left edge.
  const int x = (picture_width - text_width) / 2;
  return x >= 0 ? x : 0;
}

int DhLayoutCentre(int box, int item) { return (box - item) / 2; }
