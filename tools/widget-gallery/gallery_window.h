// The widget gallery: one window with every control of the widget kit,
// drawn from the shipped theme, in each of its states.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "window/base/dh_radio_manager.h"

class GalleryWindow : public wxFrame {
 public:
  GalleryWindow() = default;
  bool Create();
  // The panel that holds the controls (what a screenshot shows).
  wxWindow* Content() const { return panel_; }

 private:
  void BuildBackground();
  void BuildToolbar();
  void BuildWordButtons(int y);
  void BuildToolbarStates(int y);
  void BuildChoices(int y);
  void BuildFileKinds(int y);
  void BuildDiskEntries(int y);
  void BuildTransparent(int y);
  void BuildFooter();
  void OnPaint(wxPaintEvent& event);

  wxPanel* panel_ = nullptr;
  wxBitmap background_;
  wxBitmap link_area_;
  DhRadioManager small_radios_;
  DhRadioManager disk_radios_;
};
