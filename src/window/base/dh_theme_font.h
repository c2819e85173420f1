// Fonts sized from the theme. The theme's font sizes were chosen on a desktop
// where a point is a pixel; GTK draws a point at the screen's resolution (96
// dpi: 4/3 pixel), which makes the same number a third larger and cuts labels
// laid out for it. So a theme size is an em height in pixels, turned into
// the points of this screen.
#pragma once

#include <wx/font.h>

// The points that draw an em of `pixels` at `ppi` dots per inch.
double DhPointsForPixels(int pixels, int ppi);
// The system's default GUI font, optionally bold, with an em of `pixels` on
// this screen. A size of 0 or less keeps the default size.
wxFont DhThemeFont(int pixels, bool bold);
// The same, for the size kept in the height of a theme key.
wxFont DhThemeFont(const wxString& key, bool bold);
