/*
 * Builds the gallery frame. Create makes the frame, then BuildBackground paints one 800 by 720
 * bitmap from the theme's window picture and the section titles, and each later Build step places
 * controls inside one panel at positions that line up with that bitmap. The bitmap is shared:
 * OnPaint blits it on each paint, the image-mode buttons take it as their background, the radio
 * and check buttons get pieces cut from it, and the transparent controls keep a pointer to it.
 * Colours, fonts and rectangles come from DomainFace and gFaceConfigMap, and pictures come from
 * theme PNGs. Two local button subclasses pin a chosen state, and DiskEntry paints its own drive
 * row.
 */
#include "tools/widget-gallery/gallery_window.h"

#include <memory>

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include "common/image_util.h"
#include "domain/domain_face.h"
#include "domain/product_info.h"
#include "window/base/dh_bottom_word_button.h"
#include "window/base/dh_check_button.h"
#include "window/base/dh_radio_button.h"
#include "window/base/dh_transparent.h"
#include "window/base/dh_word_button.h"

namespace {

// Size of the background bitmap and so of the client area; every Build position below is in this
// space.
const int kWidth = 800;
const int kHeight = 720;
// Rows taken from the bottom of the theme picture for the footer strip; it is drawn at 720 - 62 =
// 658.
const int kFooterHeight = 62;

// Loads a theme picture as a PNG through ImageUtil; callers check IsOk where a missing picture
// matters.
wxBitmap Theme(const wxString& name) {
  return ImageUtil::GetBitmapResource(name, wxBITMAP_TYPE_PNG);
}

// Starts from the system GUI font; a size of zero or less keeps the system size, so a config entry
// whose height is 0 leaves the default point size.
wxFont GuiFont(int points, bool bold) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (points > 0) font.SetPointSize(points);
  if (bold) font.MakeBold();
  return font;
}

// Word and toolbar buttons that can be shown in a chosen state.
class ShowcaseWordButton : public DhWordButton {
 public:
  // Stores the given state in the inherited status_ field, so the button is drawn in that state
  // without any mouse input.
  void ShowStatus(int status) { status_ = status; }
};

class ShowcaseBottomButton : public DhBottomWordButton {
 public:
  void ShowStatus(int status) { status_ = status; }
};

// A drive-page entry: the disk picture, the partition's name and a bar of
// the used space; the selected entry is tinted with the theme's colours.
class DiskEntry : public DhRadioButton {
 public:
  // The same disk bitmap is passed as both pictures, so the entry shows the same disk whether or
  // not it is selected; used_ is the filled fraction of the bar, from 0 to 1.
  DiskEntry(wxWindow* parent, const wxBitmap& disk, const wxPoint& pos, double used)
      : used_(used) {
    // Width is the picture plus 200 for the name and bar, height the picture plus 16;
    // BuildDiskEntries computes the same size for its layout.
    Create(parent, wxID_ANY, disk, disk, pos,
           wxSize(disk.GetWidth() + 200, disk.GetHeight() + 16), wxBORDER_NONE);
    // White matches the list panel the entries sit on, so the background fill at the start of
    // OnDiskPaint blends in.
    SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_PAINT, &DiskEntry::OnDiskPaint, this);
  }

 private:
  void OnDiskPaint(wxPaintEvent&) {
    // The whole client area is repainted each time, starting with the background fill below, so
    // nothing from an earlier paint stays visible.
    wxBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(GetBackgroundColour()));
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.DrawRectangle(0, 0, size.x, size.y);
    // Only the selected entry gets the tinted rounded box; the others keep the plain white fill.
    if (GetValue()) {
      wxColour fill = DomainFace::Colour("/face/partition-window/disk-radio-button/selected-brush");
      // The alpha comes from the height field of the same config entry and is cast to unsigned
      // char; red, green and blue come from the colour.
      fill.Set(fill.Red(), fill.Green(), fill.Blue(),
               static_cast<unsigned char>(
                   gFaceConfigMap["/face/partition-window/disk-radio-button/selected-brush"].height));
      // Uses a graphics context so the alpha in the fill is honoured; if one cannot be made, the
      // box is skipped and the rest still draws.
      std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
      if (gc) {
        gc->SetBrush(wxBrush(fill));
        gc->SetPen(wxPen(DomainFace::Colour("/face/partition-window/disk-radio-button/selected-pen")));
        // The half-pixel offset and the size minus one keep the one-pixel pen inside the client
        // area.
        gc->DrawRoundedRectangle(0.5, 0.5, size.x - 1, size.y - 1, 2);
      }
    }
    const wxBitmap& picture = GetCurrentStatusImage();
    // Centred vertically: with height = picture + 16, the offset is (h + 16 - h) / 2 = 8.
    dc.DrawBitmap(picture, 4, (size.y - picture.GetHeight()) / 2, true);
    // Text and bar both start right of the picture, 4 px for its left margin plus the kit's
    // image-to-text gap.
    const int tx = picture.GetWidth() + GetImageTextDistance() + 4;
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.DrawText(GetNameText(), tx, 4);
    const wxColour used = DomainFace::Colour("/face/partition-window/disk-radio-button/used-pen");
    dc.SetPen(wxPen(used));
    dc.SetBrush(*wxWHITE_BRUSH);
    // The bar outline is 180 by 18 and sits 34 px above the bottom, so it ends 16 px above the
    // bottom edge.
    dc.DrawRectangle(tx, size.y - 34, 180, 18);
    dc.SetBrush(wxBrush(used));
    // The fill is one pixel inside the outline and truncates, for example 0.62 * 180 = 111.6 gives
    // 111 px.
    dc.DrawRectangle(tx + 1, size.y - 33, static_cast<int>(used_ * 180), 16);
  }

  double used_;
};

}  // namespace

// Returns false when the frame cannot be made or bg.png cannot be read; the caller then reports
// the theme pictures and deletes the window.
bool GalleryWindow::Create() {
  if (!wxFrame::Create(nullptr, wxID_ANY, GetWholeProductAlias() + " - widget gallery",
                       wxDefaultPosition, wxDefaultSize,
                       wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX)) {
    return false;
  }
  // Must run first: the panel takes its size from background_, and every later Build step reads
  // background_ or positions against it.
  BuildBackground();
  if (!background_.IsOk()) return false;
  panel_ = new wxPanel(this, wxID_ANY, wxPoint(0, 0), background_.GetSize(), wxBORDER_NONE);
  // Paint style tells wx not to erase the background, so the buffered OnPaint drawing the full
  // bitmap does not flicker.
  panel_->SetBackgroundStyle(wxBG_STYLE_PAINT);
  panel_->Bind(wxEVT_PAINT, &GalleryWindow::OnPaint, this);
  // The client area becomes exactly 800 by 720, the bitmap's size.
  SetClientSize(background_.GetSize());

  BuildToolbar();
  // Each section's y is 22 px below its title drawn in BuildBackground, for example the title at
  // 86 and the buttons at 108, or the title at 522 and the disk entries at 544.
  BuildWordButtons(108);
  BuildToolbarStates(190);
  BuildChoices(190);
  BuildFileKinds(306);
  BuildDiskEntries(544);
  BuildTransparent(544);
  BuildFooter();
  return true;
}

// The theme's window background stretched to the gallery's height: its
// toolbar band on top, its page colour in the middle, its footer below.
void GalleryWindow::BuildBackground() {
  const wxBitmap window = Theme("image/base/bg.png");
  // On a missing picture background_ stays invalid, which Create reads as failure.
  if (!window.IsOk()) return;
  // The height of the toolwindow entry is the depth of the toolbar band at the top of bg.png.
  const int band = gFaceConfigMap["/face/toolwindow"].height;
  const int w = window.GetWidth();
  const int h = window.GetHeight();
  background_ = wxBitmap(kWidth, kHeight);
  wxMemoryDC dc(background_);
  const wxImage image = window.ConvertToImage();
  // The page colour is sampled 8 px below the band and 8 px in from the left, taken to be plain
  // page.
  const wxColour page(image.GetRed(8, band + 8), image.GetGreen(8, band + 8),
                      image.GetBlue(8, band + 8));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(page));
  // Filling all 800 by 720 first covers any part the theme picture does not reach, for example
  // when bg.png is narrower than 800 or shorter than 720.
  dc.DrawRectangle(0, 0, kWidth, kHeight);
  dc.DrawBitmap(window.GetSubBitmap(wxRect(0, 0, w, band)), 0, 0);
  dc.DrawBitmap(window.GetSubBitmap(wxRect(0, h - kFooterHeight, w, kFooterHeight)), 0,
                kHeight - kFooterHeight);

  // Section titles.
  dc.SetFont(GuiFont(8, true));
  // A fixed grey for the section titles, not a theme colour.
  dc.SetTextForeground(wxColour(110, 126, 119));
  const struct { int x; int y; const char* text; } titles[] = {
      {30, 86, "WORD BUTTONS: NORMAL, HOVER, PRESSED, DISABLED, LONG LABEL (SHORT ONE BELOW)"},
      {30, 168, "TOOLBAR BUTTON STATES"},
      {360, 168, "RADIO GROUP AND CHECK BUTTONS"},
      {30, 284, "FILE KINDS: CHECK BUTTONS WITH THE LABEL BELOW (ALL TICKED)"},
      {30, 522, "DISK ENTRIES: A RADIO GROUP"},
      {590, 522, "TRANSPARENT CONTROLS"},
  };
  // The y of each title is 22 px above the y its Build step receives in Create.
  for (const auto& title : titles) dc.DrawText(title.text, title.x, title.y);

  // The toolbar states stand on a piece of the toolbar band, as in the
  // window; the transparent controls stand on a picture too.
  dc.DrawBitmap(window.GetSubBitmap(wxRect(420, 0, 300, band)), 30, 190);
  // Placed at (590, 544) under the transparent controls, the y given to BuildTransparent.
  dc.DrawBitmap(window.GetSubBitmap(wxRect(560, 0, 180, band)), 590, 544);
  // Releases the bitmap from the memory DC so background_ can be blitted and cut by the controls
  // afterwards.
  dc.SelectObject(wxNullBitmap);
}

void GalleryWindow::OnPaint(wxPaintEvent&) {
  // Buffered drawing of the prepared background, then the logo and title on top, as the toolbar
  // shows them.
  wxBufferedPaintDC dc(panel_);
  dc.DrawBitmap(background_, 0, 0);
  const wxRect logo = gFaceConfigMap["/face/toolwindow/logo"];
  wxImage icon = Theme("application/application.png").ConvertToImage();
  // The application icon is loaded and scaled to 48 by 48 on every paint, at the logo rectangle's
  // origin; a missing icon is simply not drawn.
  if (icon.IsOk()) dc.DrawBitmap(wxBitmap(icon.Scale(48, 48, wxIMAGE_QUALITY_HIGH)), logo.x, logo.y, true);
  const wxRect title = gFaceConfigMap["/face/toolwindow/titletext"];
  // The title font's point size comes from the height field of the titlefont entry.
  dc.SetFont(GuiFont(gFaceConfigMap["/face/toolwindow/titlefont"].height, true));
  dc.SetTextForeground(DomainFace::Colour("/face/toolwindow/textcolour"));
  dc.DrawText(GetWholeProductAlias(), title.x, title.y);
}

// Lays home and help side by side from the home-button rectangle's origin; x advances by each
// button's width, so they touch with no gap.
void GalleryWindow::BuildToolbar() {
  const wxRect r = gFaceConfigMap["/face/toolwindow/home-button"];
  const wxFont font = GuiFont(gFaceConfigMap["/face/toolwindow/home-button/textsize"].height, false);
  const wxColour colour = DomainFace::Colour("/face/toolwindow/home-button/textcolour");
  int x = r.x;
  // Each name picks its three pictures by the toolbar naming pattern, for example
  // image/toolbar/home-current.png.
  for (const char* name : {"home", "help"}) {
    auto* button = new DhBottomWordButton;
    button->Create(panel_, wxID_ANY, wxPoint(x, r.y));
    wxBitmap normal = Theme(wxString::Format("image/toolbar/%s-normal.png", name));
    wxBitmap current = Theme(wxString::Format("image/toolbar/%s-current.png", name));
    wxBitmap pressed = Theme(wxString::Format("image/toolbar/%s-pressed.png", name));
    button->SetStatusBitmap(normal, 0, 0, current, pressed);
    button->SetBackgroundMode(background_, BG_MODE_IMAGE);
    button->SetForegroundColour(colour);
    // The rectangle's height is given as the text space.
    button->SetTextSpace(r.height);
    button->SetText(wxString(name) == "home" ? "Home" : "Help", font);
    x += button->GetSize().x;
  }
}

// Five big buttons left to right from x = 30 with 12 px gaps; the crop rectangle's x and width go
// with the pictures, and its y places the label.
void GalleryWindow::BuildWordButtons(int y) {
  wxBitmap normal = Theme("image/base/big-normal.png");
  wxBitmap current = Theme("image/base/big-current.png");
  wxBitmap pressed = Theme("image/base/big-pressed.png");
  const wxRect crop = gFaceConfigMap["/face/base-button/big-button-crop"];
  const wxColour colour = DomainFace::Colour("/face/base-button/big-button-crop/textcolour");
  const wxFont font = GuiFont(14, true);
  const struct { const char* label; int status; } buttons[] = {
      {"Next", DhWordButton::STATUS_NORMAL},   {"Scan", DhWordButton::STATUS_HOVER},
      {"Back", DhWordButton::STATUS_PRESSED},  {"Recover", DhWordButton::STATUS_DISABLED},
      {"Recover selected files", DhWordButton::STATUS_NORMAL},
  };
  int x = 30;
  for (const auto& spec : buttons) {
    auto* button = new ShowcaseWordButton;
    button->Create(panel_, wxID_ANY, wxPoint(x, y));
    button->SetStatusBitmap(normal, crop.x, crop.width, current, pressed);
    button->SetBackgroundMode(background_, BG_MODE_IMAGE);
    button->SetForegroundColour(colour);
    button->SetTextY(crop.y);
    button->SetText(spec.label, font);
    // Disabled is reached through Disable, not ShowStatus, so that button is a really disabled
    // control.
    if (spec.status == DhWordButton::STATUS_DISABLED) {
      button->Disable();
    } else {
      button->ShowStatus(spec.status);
    }
    x += button->GetSize().x + 12;
  }
}

// The toolbar pictures again, as four buttons each pinned to one state, so the states can be
// compared side by side.
void GalleryWindow::BuildToolbarStates(int y) {
  const wxRect r = gFaceConfigMap["/face/toolwindow/home-button"];
  const wxFont font = GuiFont(gFaceConfigMap["/face/toolwindow/home-button/textsize"].height, false);
  const wxColour colour = DomainFace::Colour("/face/toolwindow/home-button/textcolour");
  const struct { const char* name; const char* label; int status; } states[] = {
      {"home", "Normal", DhWordButton::STATUS_NORMAL},
      {"home", "Hover", DhWordButton::STATUS_HOVER},
      {"home", "Pressed", DhWordButton::STATUS_PRESSED},
      {"help", "Help", DhWordButton::STATUS_HOVER},
  };
  // Starting at 44 puts the first button 14 px inside the band piece drawn at x = 30.
  int x = 44;
  for (const auto& state : states) {
    auto* button = new ShowcaseBottomButton;
    // Adding r.y gives the same offset within the band piece at y = 190 that the real button has
    // within the toolbar.
    button->Create(panel_, wxID_ANY, wxPoint(x, y + r.y));
    wxBitmap normal = Theme(wxString::Format("image/toolbar/%s-normal.png", state.name));
    wxBitmap current = Theme(wxString::Format("image/toolbar/%s-current.png", state.name));
    wxBitmap pressed = Theme(wxString::Format("image/toolbar/%s-pressed.png", state.name));
    button->SetStatusBitmap(normal, 0, 0, current, pressed);
    button->SetBackgroundMode(background_, BG_MODE_IMAGE);
    button->SetForegroundColour(colour);
    button->SetTextSpace(r.height);
    button->SetText(state.label, font);
    button->ShowStatus(state.status);
    x += button->GetSize().x + 18;
  }
}

// Three radio buttons at x = 360 and three check buttons at x = 560, each column in rows 28 px
// apart starting at y + 4, which is 194, 222 and 250 for y = 190.
void GalleryWindow::BuildChoices(int y) {
  const wxBitmap radio_off = Theme("image/base/radio-normal.png");
  const wxBitmap radio_on = Theme("image/base/radio-checked.png");
  const wxBitmap check_off = Theme("image/base/check-normal.png");
  const wxBitmap check_on = Theme("image/base/check-checked.png");
  const wxColour ink = DomainFace::Colour("/face/type-window/check-button/textcolour");
  const wxFont font = GuiFont(10, false);
  const char* radios[] = {"Whole disk", "One partition", "Disk image file"};
  int row = y + 4;
  for (const char* label : radios) {
    auto* radio = new DhRadioButton(panel_, wxID_ANY, radio_off, radio_on, wxPoint(360, row),
                                    wxDefaultSize, wxBORDER_NONE);
    // Each control gets the piece of background_ under its own 200 by 22 area, so its surround
    // matches the page.
    radio->SetBackgroundImage(
        ImageUtil::GetBackgroundImageFromPosition(background_, 360, row, 200, 22));
    radio->SetForegroundColour(ink);
    radio->SetFont(font);
    radio->SetText(label, TEXT_RIGHT);
    // The manager groups the three radios; the second is selected before Pack.
    small_radios_.AddRadio(radio);
    row += 28;
  }
  small_radios_.GetRadio(1)->InternalSetValue(true);
  small_radios_.Pack();

  const char* checks[] = {"Skip empty blocks", "Keep partial files", "Open folder when done"};
  row = y + 4;
  // Ticks alternate down the column: the first and third are ticked, the second is not.
  bool ticked = true;
  for (const char* label : checks) {
    auto* check = new DhCheckButton(panel_, wxID_ANY, check_off, check_on, wxPoint(560, row),
                                    wxDefaultSize, wxBORDER_NONE);
    check->SetBackgroundImage(
        ImageUtil::GetBackgroundImageFromPosition(background_, 560, row, 220, 22));
    check->SetForegroundColour(ink);
    check->SetFont(font);
    check->SetText(label, TEXT_RIGHT);
    check->SetValue(ticked);
    ticked = !ticked;
    row += 28;
  }
}

// Four content kinds left to right from x = 34, each spaced by its normal picture's width plus 22;
// the label is drawn below the picture.
void GalleryWindow::BuildFileKinds(int y) {
  const wxColour ink = DomainFace::Colour("/face/type-window/check-button/textcolour");
  wxFont font = GuiFont(gFaceConfigMap["/face/type-window/type-text/font"].height, false);
  const char* kinds[][2] = {{"all", "All"}, {"photo", "Photo"}, {"media", "Media"},
                            {"document", "Document"}};
  int x = 34;
  for (const auto& kind : kinds) {
    const wxBitmap normal = Theme(wxString::Format("image/content/%s-normal.png", kind[0]));
    const wxBitmap pressed = Theme(wxString::Format("image/content/%s-pressed.png", kind[0]));
    auto* check = new DhCheckButton;
    // Set before Create, so the zero gap is in place when the control is made.
    check->SetImageTextDistance(0);
    check->Create(panel_, wxID_ANY, normal, pressed, wxPoint(x, y), normal.GetSize(),
                  wxBORDER_NONE);
    // The label's y is the fixed 164, not a theme value.
    check->SetTextY(164);
    check->SetForegroundColour(ink);
    check->SetBackgroundImage(ImageUtil::GetBackgroundImageFromPosition(
        background_, x, y, normal.GetWidth(), normal.GetHeight()));
    check->SetFont(font);
    check->SetText(kind[1], TEXT_BOTTOM);
    // Only the all kind starts ticked, set through InternalSetValue.
    if (wxString(kind[0]) == "all") check->InternalSetValue(true);
    x += normal.GetWidth() + 22;
  }
}

// Two drive rows inside a white list panel, one radio group with the first selected.
void GalleryWindow::BuildDiskEntries(int y) {
  const wxBitmap disk = Theme("image/base/disk.png");
  const wxSize entry(disk.GetWidth() + 200, disk.GetHeight() + 16);
  // Width 2 * entry + 18 holds a 6 px margin, an entry, a 6 px gap, an entry and a 6 px margin;
  // height adds 6 px above and below.
  auto* list = new wxPanel(panel_, wxID_ANY, wxPoint(30, y), wxSize(2 * entry.x + 18, entry.y + 12),
                           wxBORDER_NONE);
  list->SetBackgroundColour(*wxWHITE);
  const struct { const char* name; double used; } parts[] = {{"sda1  (ext4, 120.0 GB)", 0.62},
                                                               {"sdb1  (vfat, 14.9 GB)", 0.18}};
  int column = 6;
  for (const auto& part : parts) {
    auto* radio = new DiskEntry(list, disk, wxPoint(column, 6), part.used);
    radio->SetFont(GuiFont(10, true));
    radio->SetForegroundColour(DomainFace::Colour("/face/type-window/check-button/textcolour"));
    radio->SetText(part.name, TEXT_RIGHT);
    // Sets the entry size again after SetText, so each entry keeps the size the list panel was
    // laid out for.
    radio->SetSize(entry);
    disk_radios_.AddRadio(radio);
    // The second entry starts at 6 + entry.x + 6, leaving 6 px to the list panel's right edge.
    column += entry.x + 6;
  }
  disk_radios_.GetRadio(0)->InternalSetValue(true);
  disk_radios_.Pack();
}

// Controls that draw over a picture: they receive a pointer to background_, which lives as long as
// the frame that owns them.
void GalleryWindow::BuildTransparent(int y) {
  wxImage icon = Theme("application/application.png").ConvertToImage();
  auto* picture = new DhStaticBitmap;
  picture->Create(panel_, wxID_ANY,
                  wxBitmap(icon.IsOk() ? icon.Scale(48, 48, wxIMAGE_QUALITY_HIGH) : wxImage(48, 48)),
                  wxPoint(600, y + 12));
  picture->SetBg(&background_);

  auto* text = new DhStaticText;
  text->Create(panel_, wxID_ANY, "Over a picture", wxPoint(656, y + 14));
  text->SetBg(&background_);
  text->SetFont(GuiFont(10, true));
  text->SetForegroundColour(*wxWHITE);
  // Sized from the text itself: the best size was taken with the old font.
  text->SetSize(text->GetTextExtent(text->GetLabel()) + wxSize(4, 2));

  auto* link = new DhHyperLinkCtrl;
  link->Create(panel_, wxID_ANY, "Home page", "https://www.tarnwick.com/gleanfield/",
               wxPoint(656, y + 38), wxDefaultSize,
               wxHL_DEFAULT_STYLE);
  link->SetBg(&background_);
  // Normal and visited share one colour, so the link looks the same after a click; hover turns it
  // white.
  link->SetNormalColour(wxColour(236, 248, 243));
  link->SetVisitedColour(wxColour(236, 248, 243));
  link->SetHoverColour(*wxWHITE);
  // The best size is recomputed after the colour changes, and the link is sized to it.
  link->InvalidateBestSize();
  link->SetSize(link->GetBestSize());

  auto* plain = new DhStaticText;
  plain->Create(panel_, wxID_ANY, "Text on the page colour", wxPoint(600, y + 82));
  plain->SetBg(&background_);
  plain->SetForegroundColour(DomainFace::Colour("/face/type-window/tiptext/colour"));
}

// Two big buttons at the bottom left, from x = 30 with 10 px gaps, using the same pictures and
// crop as BuildWordButtons.
void GalleryWindow::BuildFooter() {
  wxBitmap normal = Theme("image/base/big-normal.png");
  wxBitmap current = Theme("image/base/big-current.png");
  wxBitmap pressed = Theme("image/base/big-pressed.png");
  const wxRect crop = gFaceConfigMap["/face/base-button/big-button-crop"];
  // The buttons' bottom edge is 10 px above the bottom of the window, inside the footer strip that
  // starts at 658.
  const int y = kHeight - 10 - normal.GetHeight();
  int x = 30;
  for (const char* label : {"Back", "OK"}) {
    auto* button = new DhWordButton;
    button->Create(panel_, wxID_ANY, wxPoint(x, y));
    button->SetStatusBitmap(normal, crop.x, crop.width, current, pressed);
    button->SetBackgroundMode(background_, BG_MODE_IMAGE);
    button->SetForegroundColour(DomainFace::Colour("/face/base-button/big-button-crop/textcolour"));
    button->SetTextY(crop.y);
    button->SetText(label, GuiFont(14, true));
    x += button->GetSize().x + 10;
  }
}
