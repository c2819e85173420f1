#include "tools/widget-gallery/screenshot.h"

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>

bool WriteWindowPng(wxWindow* window, const wxString& path) {
  window->Update();
  const wxSize size = window->GetClientSize();
  const wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
  wxBitmap shot(size.x, size.y, 24);
  wxMemoryDC memory(shot);
  wxScreenDC screen;
  const bool copied = memory.Blit(0, 0, size.x, size.y, &screen, origin.x, origin.y);
  memory.SelectObject(wxNullBitmap);
  return copied && shot.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG);
}
