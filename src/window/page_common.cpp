/*
 * Shared helpers for the pages. They load theme pictures by name, translate through the "language"
 * catalog, create controls whose size is fixed by a background picture, and build big word buttons
 * styled from the face configuration.
 */
#include "window/page_common.h"

#include <wx/control.h>
#include <wx/intl.h>

#include "common/image_util.h"
#include "domain/domain_face.h"
#include "window/base/dh_word_button.h"

wxBitmap ThemePicture(const wxString& name) {
  return ImageUtil::GetBitmapResource(name, wxBITMAP_TYPE_PNG);
}

// The domain "language" matches the catalog that SelectLanguage adds.
wxString Tr(const char* text) { return wxGetTranslation(text, "language"); }

bool CreatePageControl(wxControl* page, const wxBitmap& background, wxWindow* parent, int id,
                       const wxPoint& pos, const wxValidator& validator) {
  // The paint style is set before Create, so the page draws its own background.
  page->SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The size comes from the background picture alone; no caller-given size is used.
  return page->Create(parent, id, pos, background.GetSize(), wxBORDER_NONE, validator,
                      wxControlNameStr);
}

DhWordButton* MakeBigButton(wxWindow* parent, int id, const wxPoint& pos,
                            const wxBitmap& page_background) {
  auto* button = new DhWordButton;
  button->Create(parent, id, pos);
  // From the crop rectangle, x and width go to SetStatusBitmap with the three state pictures, and
  // y sets the label's height on the button.
  const wxRect crop = gFaceConfigMap["/face/base-button/big-button-crop"];
  wxBitmap normal = ThemePicture("image/base/big-normal.png");
  wxBitmap current = ThemePicture("image/base/big-current.png");
  wxBitmap pressed = ThemePicture("image/base/big-pressed.png");
  button->SetStatusBitmap(normal, crop.x, crop.width, current, pressed);
  button->SetBackgroundMode(page_background, BG_MODE_IMAGE);
  button->SetForegroundColour(DomainFace::Colour("/face/base-button/big-button-crop/textcolour"));
  button->SetTextY(crop.y);
  return button;
}

// The picture is loaded again on every call.
int BigButtonHeight() { return ThemePicture("image/base/big-normal.png").GetHeight(); }
