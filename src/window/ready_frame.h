// ReadyFrame: the window Gleanfield opens once start-up is complete, drawn
// from the theme (background, toolbar band with logo and name) with a line
// saying the program is ready. Closing it removes the temporary folder and
// ends the program.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>

class ReadyFrame : public wxFrame {
 public:
  ReadyFrame() = default;
  bool Create(int id, const wxString& title);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnClose(wxCloseEvent& event);

  wxBitmap m_background;
  wxBitmap m_logo;
  wxBitmap m_icon;
};
