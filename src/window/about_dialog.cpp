/*
 * Builds the About dialog with absolutely placed controls. Create first makes the window, taking
 * ownership of the optional background bitmap and painting it itself when there is one. It then
 * binds the handlers and calls the virtual steps CreateTitleControl, CreateControl, CreateOkButton
 * and SetShapeRegion in that order, then centres the dialog. Each control is centred horizontally
 * from the dialog's outer size at a fixed y, and the OK button is placed from the bottom-right
 * corner. The base class's hooks for the title, the mouse and the shape do nothing or pass the
 * event on, leaving them to a derived dialog.
 */
#include "window/about_dialog.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/hyperlink.h>
#include <wx/settings.h>

#include "common/image_util.h"
#include "common/string_util.h"
#include "domain/app_config.h"
#include "domain/domain_option.h"
#include "domain/product_info.h"
#include "window/base/dh_hyperlink_ctrl.h"
#include "window/base/dh_static_bitmap.h"
#include "window/base/dh_static_text.h"
#include "window/page_common.h"
#include "window/web_page.h"

namespace {
// The application picture is scaled to this square, and a blank bitmap of the same size stands in
// when it cannot be loaded.
constexpr int kIconSize = 80;
constexpr int kIconY = 36;
constexpr int kTitleY = 120;
constexpr int kCopyrightY = 150;
constexpr int kLinkY = 190;
// Padding added to the measured label to size the OK button, and its distance from the right and
// bottom of the dialog.
constexpr int kOkPadX = 16;
constexpr int kOkPadY = 8;
constexpr int kOkRightMargin = 20;
constexpr int kOkBottomMargin = 40;
constexpr int kOkPoints = 10;

wxSize TextExtent(wxWindow* window, const wxString& text) {
  wxClientDC dc(window);
  dc.SetFont(window->GetFont());
  return dc.GetTextExtent(text);
}
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(AboutDialogBase, wxDialog);

// Both bitmaps are owned by the dialog; either may be null.
AboutDialogBase::~AboutDialogBase() {
  delete m_icon;
  delete m_background;
}

// For an outer size of 400x300 and a 20x14 label, the button is 36x22 and its top-left corner is
// at (400-36-20, 300-22-40) = (344, 238).
wxRect AboutDialogBase::OkButtonRect(const wxSize& outer, const wxSize& label) {
  const wxSize size(label.x + kOkPadX, label.y + kOkPadY);
  return wxRect(wxPoint(outer.x - size.x - kOkRightMargin, outer.y - size.y - kOkBottomMargin),
                size);
}

wxString AboutDialogBase::CopyrightText() {
  // The format string is translated and then filled with the build year and the maker.
  return wxString::Format(Tr("Copyright %s %s. All rights reserved."),
                          StringUtil::GetCompileYear(), GetProductMaker());
}

bool AboutDialogBase::Create(wxBitmap* background, wxWindow* parent, int id,
                             const wxString& title, const wxPoint& pos, const wxSize& size,
                             long style) {
  if (!wxDialog::Create(parent, id, title, pos, size, style, wxDialogNameStr)) {
    // Ownership was taken on entry, so the bitmap is freed even when the window cannot be made.
    delete background;
    return false;
  }
  if (background) {
    m_background = background;
    // The paint background style lets OnPaint draw the whole window, as wxAutoBufferedPaintDC
    // needs, with no separate erase.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &AboutDialogBase::OnPaint, this);
  }
  const wxBitmap picture =
      ImageUtil::GetBitmapResource("application/application.png", wxBITMAP_TYPE_PNG);
  if (picture.IsOk()) {
    m_icon = new wxBitmap(
        picture.ConvertToImage().Scale(kIconSize, kIconSize, wxIMAGE_QUALITY_HIGH));
  }
  Bind(wxEVT_BUTTON, &AboutDialogBase::OnOk, this, wxID_OK);
  Bind(wxEVT_HYPERLINK, &AboutDialogBase::OnLink, this);
  Bind(wxEVT_LEFT_DOWN, &AboutDialogBase::OnLeftDown, this);
  Bind(wxEVT_MOTION, &AboutDialogBase::OnMouseMove, this);
  Bind(wxEVT_LEFT_UP, &AboutDialogBase::OnLeftUp, this);

  // Virtual calls from Create reach a derived class's overrides because construction has already
  // finished. CreateControl and CreateOkButton read GetSize, so they must run after the window
  // exists at its size.
  CreateTitleControl();
  CreateControl();
  CreateOkButton();
  // Uses the size that was asked for, not the window's actual size.
  SetShapeRegion(size.x, size.y);
  Centre(wxBOTH);
  return true;
}

void AboutDialogBase::CreateControl() {
  const wxSize outer = GetSize();

  m_iconControl = new DhStaticBitmap;
  // A blank bitmap of the icon size keeps the layout when the picture is missing.
  const wxBitmap icon = m_icon ? *m_icon : wxBitmap(kIconSize, kIconSize);
  m_iconControl->Create(this, wxID_ANY, icon,
                        wxPoint(CentredX(outer.x, icon.GetWidth()), kIconY), wxDefaultSize, 0);
  m_iconControl->SetBg(m_background);

  // kOption may be null, which leaves the link text and target empty.
  const wxString home = kOption ? kOption->GetHomePage() : wxString();
  wxFont underlined = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  underlined.SetUnderlined(true);
  m_linkControl = new DhHyperLinkCtrl;
  m_linkControl->Create(this, wxID_ANY, home, home, wxDefaultPosition, wxDefaultSize,
                        wxHL_DEFAULT_STYLE);
  m_linkControl->SetFont(underlined);
  // The control is sized to its best size before its width is used for centring.
  m_linkControl->SetSize(m_linkControl->GetBestSize());
  m_linkControl->Move(CentredX(outer.x, m_linkControl->GetSize().x), kLinkY);
  m_linkControl->SetBg(m_background);

  const wxString title = GetProductAlias() + " " + GetProductVersion();
  m_titleControl = new DhStaticText;
  m_titleControl->Create(this, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, 0);
  // Measured with the control's own font, so the centring matches the text as it is drawn.
  m_titleControl->Move(CentredX(outer.x, TextExtent(m_titleControl, title).x), kTitleY);
  m_titleControl->SetBg(m_background);
  m_titleControl->SetForegroundColour(*wxBLACK);

  const wxString copyright = CopyrightText();
  m_copyrightControl = new DhStaticText;
  m_copyrightControl->Create(this, wxID_ANY, copyright, wxDefaultPosition, wxDefaultSize, 0);
  m_copyrightControl->Move(CentredX(outer.x, TextExtent(m_copyrightControl, copyright).x),
                           kCopyrightY);
  m_copyrightControl->SetBg(m_background);
  m_copyrightControl->SetForegroundColour(*wxBLACK);
}

void AboutDialogBase::CreateOkButton() {
  const wxSize outer = GetSize();
  m_okButton = new wxButton(this, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.MakeBold();
  // The font is set before the label is measured so that the extent is that of the bold 10-point
  // text.
  font.SetPointSize(kOkPoints);
  m_okButton->SetFont(font);
  const wxString label = Tr("Ok");
  const wxSize extent = TextExtent(m_okButton, label);
  m_okButton->SetLabel(label);
  const wxRect place = OkButtonRect(outer, extent);
  m_okButton->SetSize(place.GetSize());
  m_okButton->Move(place.GetPosition());
}

void AboutDialogBase::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  PaintBg(dc);
  PaintTitle(dc);
}

void AboutDialogBase::PaintTitle(wxDC&) {}

void AboutDialogBase::PaintBg(wxDC& dc) {
  // With no background nothing is drawn here.
  if (m_background) dc.DrawBitmap(*m_background, 0, 0);
}

void AboutDialogBase::CreateTitleControl() {}

// Skip passes the mouse events on to default processing, so the base dialog adds no behaviour of
// its own.
void AboutDialogBase::OnLeftDown(wxMouseEvent& event) { event.Skip(); }
void AboutDialogBase::OnMouseMove(wxMouseEvent& event) { event.Skip(); }
void AboutDialogBase::OnLeftUp(wxMouseEvent& event) { event.Skip(); }
void AboutDialogBase::SetShapeRegion(int, int) {}

void AboutDialogBase::OnOk(wxCommandEvent&) {
  // A modal dialog ends ShowModal with 0; a modeless one is only hidden, not destroyed.
  if (IsModal()) {
    EndModal(0);
  } else {
    Hide();
  }
}

// Handled here, so the control does not open the page a second time.
void AboutDialogBase::OnLink(wxHyperlinkEvent& event) { OpenWebPage(event.GetURL()); }

bool AboutDialog::Create(wxBitmap* background, wxWindow* parent, int id, const wxString& title,
                         const wxPoint& pos, const wxSize& size, long style) {
  // Forwards unchanged, so AboutDialog builds the same controls and differs only in its empty
  // hooks.
  return AboutDialogBase::Create(background, parent, id, title, pos, size, style);
}
