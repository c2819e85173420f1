// The About dialog: the application icon, the product's name and version,
// the copyright line and a link to the home page, with one button to close
// it. All its texts are taken from the language in use when it is created.
//
// AboutDialogBase builds the dialog in a fixed order and offers hooks for
// a dialog that draws its own title bar and background; AboutDialog keeps
// the platform's frame, so its hooks do nothing.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>

class DhHyperLinkCtrl;
class DhStaticBitmap;
class DhStaticText;
class wxButton;
class wxHyperlinkEvent;

class AboutDialogBase : public wxDialog {
 public:
  AboutDialogBase() = default;
  ~AboutDialogBase() override;

  // Takes ownership of `background` (may be null: the platform paints).
  virtual bool Create(wxBitmap* background, wxWindow* parent, int id, const wxString& title,
                      const wxPoint& pos, const wxSize& size, long style);
  virtual void OnPaint(wxPaintEvent& event);
  virtual void PaintTitle(wxDC& dc);
  virtual void PaintBg(wxDC& dc);
  virtual void CreateOkButton();
  virtual void CreateControl();
  virtual void CreateTitleControl();
  virtual void OnLeftDown(wxMouseEvent& event);
  virtual void OnMouseMove(wxMouseEvent& event);
  virtual void OnLeftUp(wxMouseEvent& event);
  virtual void SetShapeRegion(int width, int height);

  // The x that centres something `width` wide in a dialog `outer` wide
  // (negative when it is wider).
  static int CentredX(int outer, int width) { return (outer - width) / 2; }
  // The OK button's place for a label measuring `label`, in a dialog whose
  // outer size is `outer`.
  static wxRect OkButtonRect(const wxSize& outer, const wxSize& label);

  // The copyright line: the build year and the product's maker.
  static wxString CopyrightText();

  DhStaticBitmap* icon_control() const { return m_iconControl; }
  DhStaticText* title_control() const { return m_titleControl; }
  DhStaticText* copyright_control() const { return m_copyrightControl; }
  DhHyperLinkCtrl* link_control() const { return m_linkControl; }
  wxButton* ok_button() const { return m_okButton; }
  const wxBitmap* icon() const { return m_icon; }

 private:
  void OnOk(wxCommandEvent& event);
  void OnLink(wxHyperlinkEvent& event);

  wxBitmap* m_icon = nullptr;
  wxBitmap* m_background = nullptr;
  wxButton* m_okButton = nullptr;
  DhStaticBitmap* m_iconControl = nullptr;
  DhStaticText* m_titleControl = nullptr;
  DhStaticText* m_copyrightControl = nullptr;
  DhHyperLinkCtrl* m_linkControl = nullptr;

  wxDECLARE_DYNAMIC_CLASS(AboutDialogBase);
};

class AboutDialog : public AboutDialogBase {
 public:
  AboutDialog() = default;

  bool Create(wxBitmap* background, wxWindow* parent, int id, const wxString& title,
              const wxPoint& pos, const wxSize& size, long style) override;
  void PaintTitle(wxDC&) override {}
  void PaintBg(wxDC&) override {}
  void CreateTitleControl() override {}
  void OnLeftDown(wxMouseEvent&) override {}
  void OnMouseMove(wxMouseEvent&) override {}
  void OnLeftUp(wxMouseEvent&) override {}
  void SetShapeRegion(int, int) override {}
};
