// Layout and drawing shared by DhRadioButton and DhCheckButton: a picture
// (selected or not) with an optional label right of it or centred below it,
// over an optional background picture.
#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/window.h>

enum DhTextOrientation { TEXT_RIGHT = 0, TEXT_BOTTOM = 1 };
using DhRadioButtonTextOrientation = DhTextOrientation;
using DhCheckButtonTextOrientation = DhTextOrientation;

struct DhPictureChoiceLook {
  const wxBitmap* background;
  const wxBitmap* picture;
  const wxString* text;
  DhTextOrientation orientation;
  int image_text_distance;
  int text_y;
};

// The label's extent in the window's font; (0, 0) for an empty label.
wxSize DhChoiceTextSize(const wxWindow& window, const wxString& text);
// The size for TEXT_RIGHT: picture + distance + label wide.
wxSize DhChoiceControlSize(const wxWindow& window, const wxBitmap& picture, const wxString& text,
                           int distance);
void DhPaintPictureChoice(wxDC& dc, const wxWindow& window, const DhPictureChoiceLook& look);
