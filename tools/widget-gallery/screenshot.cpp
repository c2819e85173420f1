#include "tools/widget-gallery/screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <wx/app.h>
#include <wx/image.h>

// Reads the pixels from the X server itself: the framework's screen context
// keeps showing what the screen held when it was first read, so a second
// picture of a changed window would repeat the first.
bool WriteWindowPng(wxWindow* window, const wxString& path) {
  window->Update();
  if (wxTheApp) wxTheApp->Yield(true);
  const wxSize size = window->GetClientSize();
  const wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XImage* pixels = XGetImage(display, DefaultRootWindow(display), origin.x, origin.y,
                             static_cast<unsigned>(size.x), static_cast<unsigned>(size.y),
                             AllPlanes, ZPixmap);
  if (!pixels) {
    XCloseDisplay(display);
    return false;
  }
  wxImage image(size.x, size.y);
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<unsigned char>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
  };
  for (int y = 0; y < size.y; ++y) {
    for (int x = 0; x < size.x; ++x) {
      const unsigned long pixel = XGetPixel(pixels, x, y);
      image.SetRGB(x, y, channel(pixel, pixels->red_mask), channel(pixel, pixels->green_mask),
                   channel(pixel, pixels->blue_mask));
    }
  }
  XDestroyImage(pixels);
  XCloseDisplay(display);
  return image.SaveFile(path, wxBITMAP_TYPE_PNG);
}
