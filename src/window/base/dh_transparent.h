// Static text, hyperlink and static picture that declare a transparent
// background, so the parent's painting (a page picture) shows around their
// glyphs. SetBg keeps a pointer to the picture of the area the control lies
// on (not owned; null allowed); the controls never draw it themselves.
#pragma once

#include <wx/bitmap.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

class DhStaticTextBase : public wxStaticText {
 public:
  bool HasTransparentBackground() override { return true; }
  void SetBg(wxBitmap* background) { background_ = background; }
  wxBitmap* GetBg() const { return background_; }

 protected:
  wxBitmap* background_ = nullptr;
};

class DhStaticText : public DhStaticTextBase {};

class DhHyperLinkCtrlBase : public wxGenericHyperlinkCtrl {
 public:
  bool HasTransparentBackground() override { return true; }
  void SetBg(wxBitmap* background) { background_ = background; }
  wxBitmap* GetBg() const { return background_; }

 protected:
  wxBitmap* background_ = nullptr;
};

class DhHyperLinkCtrl : public DhHyperLinkCtrlBase {};

class DhStaticBitmapBase : public wxStaticBitmap {
 public:
  bool HasTransparentBackground() override { return true; }
  void SetBg(wxBitmap* background) { background_ = background; }
  wxBitmap* GetBg() const { return background_; }

 protected:
  wxBitmap* background_ = nullptr;
};

class DhStaticBitmap : public DhStaticBitmapBase {};
