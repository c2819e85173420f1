/*
 * Turns theme sizes given in pixels into point sizes for the current screen before building the
 * GUI font from them.
 */
#include "window/base/dh_theme_font.h"

#include <wx/dcscreen.h>
#include <wx/settings.h>

#include "domain/domain_face.h"

namespace {
constexpr int kPointsPerInch = 72;
constexpr int kUsualPpi = 96;

int ScreenPpi() {
  wxScreenDC screen;
  const int ppi = screen.GetPPI().y;
  // A screen that reports no resolution falls back to 96 ppi.
  return ppi > 0 ? ppi : kUsualPpi;
}
}  // namespace

double DhPointsForPixels(int pixels, int ppi) {
  if (ppi <= 0) ppi = kUsualPpi;
  // For example, 16 pixels at 96 ppi gives 16 * 72 / 96 = 12 points; at 120 ppi it gives 9.6.
  return static_cast<double>(pixels) * kPointsPerInch / ppi;
}

wxFont DhThemeFont(int pixels, bool bold) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (bold) font.MakeBold();
  if (pixels > 0) font.SetFractionalPointSize(DhPointsForPixels(pixels, ScreenPpi()));
  return font;
}

wxFont DhThemeFont(const wxString& key, bool bold) {
  return DhThemeFont(gFaceConfigMap[key].height, bold);
}
