/*
 * Draws the top strip of the main window from a background bitmap it owns, with a logo scaled to
 * 48 pixels and the product name at theme positions. It places Home and Help buttons that open the
 * option's home and help pages in the default browser. Create must run first, with a non-null
 * background, because painting and button setup read it. DoControlButtonLayout runs once at Create
 * and on every Help resize, moving both buttons to the right edge when they overlap or Help would
 * pass it.
 */
#include "window/dh_toolbar.h"

#include <wx/dcclient.h>
#include <wx/utils.h>

#include "common/image_util.h"
#include "domain/app_config.h"
#include "domain/domain_face.h"
#include "domain/domain_option.h"
#include "domain/product_info.h"
#include "window/base/dh_bottom_word_button.h"
#include "window/base/dh_theme_font.h"

namespace {
constexpr int kLogoSize = 48;
constexpr int kEdgeMargin = 2;

wxBitmap Picture(const wxString& name) {
  return ImageUtil::GetBitmapResource(name, wxBITMAP_TYPE_PNG);
}

// An empty address opens nothing.
void OpenPage(const wxString& address) {
  if (!address.empty()) wxLaunchDefaultBrowser(address);
}
}  // namespace

// Both bitmaps are owned here; deleting null is harmless when Create failed early or no logo
// loaded.
DhToolbar::~DhToolbar() {
  delete bg_bitmap_;
  delete logo_bitmap_;
}

// Ownership of `background` is taken before wxControl::Create, so the destructor frees it even
// when Create fails.
bool DhToolbar::Create(wxBitmap* background, wxWindow* parent, int id, const wxPoint& pos) {
  bg_bitmap_ = background;
  bg_width_ = background->GetWidth();
  bg_height_ = background->GetHeight();
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxControl::Create(parent, id, pos, wxSize(bg_width_, bg_height_), wxBORDER_NONE,
                         wxDefaultValidator, wxControlNameStr)) {
    return false;
  }
  const wxImage logo = Picture("application/application.png").ConvertToImage();
  // A logo that fails to load leaves logo_bitmap_ null, and OnPaint then draws none.
  if (logo.IsOk()) {
    logo_bitmap_ = new wxBitmap(logo.Scale(kLogoSize, kLogoSize, wxIMAGE_QUALITY_HIGH));
  }
  const wxRect r = gFaceConfigMap["/face/toolwindow/home-button"];
  home_button_ = MakeButton(ID_HOME, wxPoint(r.x, r.y), "home");
  help_button_ = MakeButton(ID_HELP, wxPoint(r.x + home_button_->GetSize().x, r.y), "help");
  // Help's size changes with its label, so each resize rechecks the layout.
  help_button_->Bind(wxEVT_SIZE, &DhToolbar::DoControlButtonLayout, this);
  Bind(wxEVT_PAINT, &DhToolbar::OnPaint, this);
  Bind(wxEVT_BUTTON, &DhToolbar::OnHelp, this, ID_HELP);
  Bind(wxEVT_BUTTON, &DhToolbar::OnHome, this, ID_HOME);
  SetupString();
  // Help was placed after Home had its size without a label; now that Home
  // has its real size, Help goes right beside it, where the theme means it,
  // unless the labels are too wide for that.
  help_button_->Move(r.x + home_button_->GetSize().x, r.y);
  home_button_->Move(r.x, r.y);
  // A default-built event lets the layout check run once now.
  wxSizeEvent check;
  DoControlButtonLayout(check);
  return true;
}

DhBottomWordButton* DhToolbar::MakeButton(int id, const wxPoint& pos, const wxString& picture) {
  auto* button = new DhBottomWordButton;
  button->Create(this, id, pos);
  wxBitmap normal = Picture("image/toolbar/" + picture + "-normal.png");
  wxBitmap current = Picture("image/toolbar/" + picture + "-current.png");
  wxBitmap pressed = Picture("image/toolbar/" + picture + "-pressed.png");
  button->SetStatusBitmap(normal, 0, 0, current, pressed);
  button->SetBackgroundMode(*bg_bitmap_, BG_MODE_IMAGE);
  button->SetForegroundColour(DomainFace::Colour("/face/toolwindow/home-button/textcolour"));
  // The text space comes from the theme rectangle's height.
  button->SetTextSpace(gFaceConfigMap["/face/toolwindow/home-button"].height);
  return button;
}

void DhToolbar::SetupString() {
  const wxFont font = DhThemeFont("/face/toolwindow/home-button/textsize", false);
  // Both labels come from the "language" translation domain.
  home_button_->SetText(wxGetTranslation("Home", "language"), font);
  help_button_->SetText(wxGetTranslation("Help", "language"), font);
}

void DhToolbar::ChangeLanguage() {
  SetupString();
  // Refresh with erase plus Update repaints at once with the new labels.
  Refresh(true);
  Update();
}

void DhToolbar::DoControlButtonLayout(wxSizeEvent& event) {
  event.Skip();
  const wxRect home = home_button_->GetRect();
  const wxRect help = help_button_->GetRect();
  const int width = GetClientSize().x;
  // Keeps the placement when the buttons do not overlap and Help ends at least kEdgeMargin inside.
  // GetRight is x + width - 1, so Help at 720 with width 60 in a width of 800 gives 782 <= 800 and
  // stays.
  if (!home.Intersects(help) && help.GetRight() + 1 + kEdgeMargin <= width) return;
  // Otherwise Help goes flush right less the margin, e.g. 800 - 60 - 2 = 738, and Home directly to
  // its left.
  const int help_x = width - help.width - kEdgeMargin;
  help_button_->Move(help_x, help.y);
  home_button_->Move(help_x - home.width, help.y);
}

void DhToolbar::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.DrawBitmap(*bg_bitmap_, 0, 0);
  const wxRect logo = gFaceConfigMap["/face/toolwindow/logo"];
  if (logo_bitmap_) dc.DrawBitmap(*logo_bitmap_, logo.x, logo.y, true);
  const wxRect title = gFaceConfigMap["/face/toolwindow/titletext"];
  dc.SetFont(DhThemeFont("/face/toolwindow/titlefont", true));
  dc.SetTextForeground(DomainFace::Colour("/face/toolwindow/textcolour"));
  dc.DrawText(GetWholeProductAlias(), title.x, title.y);
}

void DhToolbar::OnHelp(wxCommandEvent&) {
  // With no option object, the click does nothing.
  if (kOption) OpenPage(kOption->GetHelpPage());
}

void DhToolbar::OnHome(wxCommandEvent&) {
  if (kOption) OpenPage(kOption->GetHomePage());
}
