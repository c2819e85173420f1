/*
 * Draws a finished-start-up window entirely in OnPaint. It uses the theme background, a scaled
 * logo and the product name in the toolbar band, and below them a larger icon, a "ready" line and
 * the version, each centred. Create loads the pictures before the frame exists and fails only when
 * the background is missing. Closing removes the temporary folder and destroys the frame.
 */
#include "window/ready_frame.h"

#include <wx/dcbuffer.h>
#include <wx/panel.h>
#include <wx/settings.h>

#include "common/image_util.h"
#include "domain/app_config.h"
#include "domain/domain_face.h"
#include "domain/product_info.h"

namespace {

// Starts from the system GUI font. A positive height from the face configuration replaces the
// point size, and zero or less keeps the system size.
wxFont ThemeFont(const wxString& key, bool bold) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (bold) font.MakeBold();
  const int points = gFaceConfigMap[key].height;
  if (points > 0) font.SetPointSize(points);
  return font;
}

}  // namespace

bool ReadyFrame::Create(int id, const wxString& title) {
  m_background = ImageUtil::GetBitmapResource("image/base/bg.png", wxBITMAP_TYPE_PNG);
  // Only the background is required; a missing logo just leaves the logo, icon and frame icon out.
  if (!m_background.IsOk()) return false;
  wxImage logo = ImageUtil::GetBitmapResource("application/application.png", wxBITMAP_TYPE_PNG)
                     .ConvertToImage();
  if (logo.IsOk()) {
    // Two sizes of one picture: 48 px for the toolbar band and 96 px for the body.
    m_logo = wxBitmap(logo.Scale(48, 48, wxIMAGE_QUALITY_HIGH));
    m_icon = wxBitmap(logo.Scale(96, 96, wxIMAGE_QUALITY_HIGH));
  }
  const long style = wxCAPTION | wxCLIP_CHILDREN | wxBORDER_NONE | wxCLOSE_BOX | wxSYSTEM_MENU |
                     wxMINIMIZE_BOX;
  if (!wxFrame::Create(nullptr, id, title, wxDefaultPosition, wxDefaultSize, style)) return false;
  // The client area is exactly the background picture.
  SetClientSize(m_background.GetSize());
  if (logo.IsOk()) {
    wxIcon icon;
    // The frame icon uses the unscaled logo.
    icon.CopyFromBitmap(wxBitmap(logo));
    SetIcon(icon);
  }
  // Paint style plus wxAutoBufferedPaintDC: the whole window is drawn by OnPaint into a buffer,
  // without wx erasing it first.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &ReadyFrame::OnPaint, this);
  Bind(wxEVT_CLOSE_WINDOW, &ReadyFrame::OnClose, this);
  Centre(wxBOTH);
  return true;
}

void ReadyFrame::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.DrawBitmap(m_background, 0, 0);
  const wxRect logo = gFaceConfigMap["/face/toolwindow/logo"];
  if (m_logo.IsOk()) dc.DrawBitmap(m_logo, logo.x, logo.y, true);

  const wxRect title = gFaceConfigMap["/face/toolwindow/titletext"];
  dc.SetFont(ThemeFont("/face/toolwindow/titlefont", true));
  dc.SetTextForeground(DomainFace::Colour("/face/toolwindow/textcolour"));
  dc.DrawText(GetWholeProductAlias(), title.x, title.y);

  // The body: the application picture with a line saying start-up is done.
  const int band = gFaceConfigMap["/face/toolwindow"].height;
  const int width = GetClientSize().x;
  // Example: band 80 and tiptext y 30 put the icon top at 150. A 96 px icon then puts the ready
  // line at 150 + 96 + 24 = 270.
  int y = band + gFaceConfigMap["/face/type-window/tiptext/rect"].y + 40;
  if (m_icon.IsOk()) {
    dc.DrawBitmap(m_icon, (width - m_icon.GetWidth()) / 2, y, true);
    y += m_icon.GetHeight() + 24;
  }
  const wxString line = _("Gleanfield is ready.");
  dc.SetFont(ThemeFont("/face/type-window/tiptext/font", true));
  dc.SetTextForeground(DomainFace::Colour("/face/type-window/tiptext/colour"));
  const wxSize extent = dc.GetTextExtent(line);
  // Centred horizontally: x = (client width − text width) / 2.
  dc.DrawText(line, (width - extent.x) / 2, y);

  const wxString version = wxString::Format(_("Version %s"), GetProductVersion());
  dc.SetFont(ThemeFont("/face/type-window/type-text/font", false));
  dc.SetTextForeground(wxColour(110, 126, 119));
  // The version line sits 8 px below the ready line, using the ready line's measured height.
  dc.DrawText(version, (width - dc.GetTextExtent(version).x) / 2, y + extent.y + 8);
}

// Close is never vetoed.
void ReadyFrame::OnClose(wxCloseEvent&) {
  RemoveAppTempDir();
  Destroy();
}
