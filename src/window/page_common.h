// Small pieces the wizard's pages share.
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

class DhWordButton;
class wxControl;
class wxValidator;
class wxWindow;

// A picture of the theme archive ("image/base/big-normal.png").
wxBitmap ThemePicture(const wxString& name);
// A translated text of the catalog "language".
wxString Tr(const char* text);
// Creates a wizard page: a borderless control exactly as large as its
// background picture, whatever size was asked for, which paints itself.
bool CreatePageControl(wxControl* page, const wxBitmap& background, wxWindow* parent, int id,
                       const wxPoint& pos, const wxValidator& validator);
// A big word button (Next, Back, Scan) drawn from the big-button pictures
// over `page_background`, created on `parent` at `pos`. Its label is set
// later with SetText.
DhWordButton* MakeBigButton(wxWindow* parent, int id, const wxPoint& pos,
                            const wxBitmap& page_background);
// The height of the big-button picture.
int BigButtonHeight();
