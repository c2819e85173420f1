// The widget kit's layout arithmetic, kept apart from drawing so each rule
// has one home. Halvings truncate toward zero.
#pragma once

#include <wx/gdicmn.h>

// A word button: left cap, the label's width of repeated middle, right cap.
struct DhWordButtonLayout {
  int width;   // left + label + right
  int text_x;  // the label starts where the middle starts
};
DhWordButtonLayout DhLayoutWordButton(int left_width, int text_width, int right_width);

// A button whose picture stands whole with its label centred below it.
struct DhBottomButtonLayout {
  int text_x;     // (picture - label) / 2, or 0 when the label is wider
  int text_y;     // picture height + gap
  int width;      // max(label, picture)
  int height;     // label height + text_y + 10 pixels of air below
  int picture_x;  // (width - picture) / 2
};
DhBottomButtonLayout DhLayoutBottomButton(wxSize picture, wxSize text, int text_space);

// A radio or check button with its label right of the picture.
wxSize DhLayoutTextRightSize(wxSize picture, wxSize text, int distance);
// The x of a label centred below a picture (0 when the label is wider).
int DhLayoutTextBottomX(int picture_width, int text_width);
// The y that centres an item of `item` height in `box` height.
int DhLayoutCentre(int box, int item);
