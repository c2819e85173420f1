/*
 * A painted button whose picture stretches to fit its label. Each state picture is cut into a left
 * cap, a middle and a right cap, and SetText composes one picture per state with the middle tiled
 * across the label width. The mouse handlers change status_ and repaint; OnPaint draws the
 * background, the state's picture and then the label. A left release inside the button sends
 * wxEVT_BUTTON. SetStatusBitmap must come before SetText, which sizes the control.
 */
#include "window/base/dh_word_button.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

#include "common/image_util.h"
#include "window/base/dh_compose.h"
#include "window/base/dh_layout.h"

wxBEGIN_EVENT_TABLE(DhWordButton, wxControl)
  EVT_PAINT(DhWordButton::OnPaint)
  EVT_ENTER_WINDOW(DhWordButton::OnEnter)
  EVT_LEAVE_WINDOW(DhWordButton::OnLeave)
  EVT_LEFT_DOWN(DhWordButton::OnDown)
  EVT_LEFT_DCLICK(DhWordButton::OnDClick)
  EVT_LEFT_UP(DhWordButton::OnUp)
wxEND_EVENT_TABLE()

namespace {

// Cuts the three slices of one state picture.
void CutSlices(const wxBitmap& picture, int x, int width, wxBitmap slices[3]) {
  // The mask is turned into alpha first so every slice keeps its transparency. For example, a
  // picture 30 wide with x 10 and width 10 yields columns 0-9, 10-19 and 20-29.
  wxBitmap prepared(DhImageWithAlpha(picture));
  const int w = prepared.GetWidth();
  const int h = prepared.GetHeight();
  slices[0] = ImageUtil::GetBackgroundImageFromPosition(prepared, 0, 0, x, h);
  slices[1] = ImageUtil::GetBackgroundImageFromPosition(prepared, x, 0, width, h);
  slices[2] = ImageUtil::GetBackgroundImageFromPosition(prepared, x + width, 0, w - x - width, h);
}

// The part of `source` under the rectangle `area`, clipped to the source.
wxBitmap SourcePart(const wxBitmap& source, const wxRect& area) {
  const wxRect part = area.Intersect(wxRect(0, 0, source.GetWidth(), source.GetHeight()));
  // An area wholly outside the source yields a null bitmap, which callers treat as nothing to
  // draw.
  if (part.IsEmpty()) return wxNullBitmap;
  return source.GetSubBitmap(part);
}

}  // namespace

DhWordButton::DhWordButton() = default;

bool DhWordButton::Create(wxWindow* parent, int id, const wxPoint& pos) {
  bg_mode_ = BG_MODE_COLOUR;
  text_x_ = 0;
  text_y_ = 0;
  if (!wxControl::Create(parent, id, pos, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator,
                         wxControlNameStr)) {
    return false;
  }
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  return true;
}

void DhWordButton::SetStatusBitmap(wxBitmap& normal, int x, int width, wxBitmap& enter,
                                   wxBitmap& down) {
  wxCHECK_RET(normal.IsOk(), "a word button needs a normal picture");
  // Only the normal picture is required; a missing hover or pressed picture leaves that state's
  // slices untouched.
  CutSlices(normal, x, width, normal_bitmap_);
  if (enter.IsOk()) CutSlices(enter, x, width, enter_bitmap_);
  if (down.IsOk()) CutSlices(down, x, width, down_bitmap_);
}

void DhWordButton::SetBackgroundMode(const wxBitmap& background, DhWordButtonBgMode mode) {
  background_[0] = background;
  bg_mode_ = mode;
  // An empty rect forces DrawBackground to cut the background again at the next paint.
  background_rect_ = wxRect();
}

bool DhWordButton::SetBackgroundColour(const wxColour& colour) {
  // Setting a colour switches back to colour mode, so any picture background stops being painted.
  bg_mode_ = BG_MODE_COLOUR;
  return wxControl::SetBackgroundColour(colour);
}

void DhWordButton::SetText(const wxString& text, const wxFont& font) {
  text_ = text;
  // The font is set before measuring because CalcTextX and DrawDestBitmap read the label extent in
  // it.
  SetFont(font);
  // Without a normal picture, only the text and font are kept; nothing is composed or sized until
  // a later SetText.
  if (!normal_bitmap_[0].IsOk()) return;
  CalcTextX();
  CalcTextY();
  normal_dest_ = DrawDestBitmap(normal_bitmap_[0], normal_bitmap_[1], normal_bitmap_[2]);
  // The control takes the size of the composed normal picture, and DoGetBestSize reports it so
  // sizers keep that size.
  SetSize(wxSize(normal_dest_.GetWidth(), normal_dest_.GetHeight()));
  // The disabled look is a greyed copy of the normal picture, built once here.
  disable_dest_ = wxBitmap(normal_dest_.ConvertToImage().ConvertToDisabled(100));
  if (enter_bitmap_[0].IsOk()) {
    enter_dest_ = DrawDestBitmap(enter_bitmap_[0], enter_bitmap_[1], enter_bitmap_[2]);
  }
  if (down_bitmap_[0].IsOk()) {
    down_dest_ = DrawDestBitmap(down_bitmap_[0], down_bitmap_[1], down_bitmap_[2]);
  }
  Refresh(false);
}

wxBitmap DhWordButton::DrawDestBitmap(wxBitmap& left, wxBitmap& middle, wxBitmap& right) {
  const int tw = text_.empty() ? 0 : GetTextExtent(text_).x;
  // For example, caps 10 wide and a label 40 wide give a picture 60 wide with the label at x 10.
  const DhWordButtonLayout layout = DhLayoutWordButton(left.GetWidth(), tw, right.GetWidth());
  const wxImage left_image = left.ConvertToImage();
  // The canvas takes the left cap's height and alpha choice; without alpha, any area left unpasted
  // is black.
  wxImage result = DhBlankImage(layout.width, left.GetHeight(), left_image.HasAlpha());
  DhPasteImage(result, left_image, 0, 0);
  if (tw > 0 && middle.IsOk()) {
    DhPasteImage(result, DhTileImage(middle.ConvertToImage(), tw, middle.GetHeight()),
                 left.GetWidth(), 0);
  }
  if (right.IsOk()) DhPasteImage(result, right.ConvertToImage(), left.GetWidth() + tw, 0);
  return wxBitmap(result);
}

void DhWordButton::CalcTextX() { text_x_ = normal_bitmap_[0].GetWidth(); }

void DhWordButton::CalcTextY() {}

wxSize DhWordButton::DoGetBestSize() const { return GetSize(); }

bool DhWordButton::Enable(bool enable) {
  // The status is set before the base Enable so the greyed or normal look is painted at once; the
  // base call's result is returned.
  SetStatusAndRepaint(enable ? STATUS_NORMAL : STATUS_DISABLED);
  return wxControl::Enable(enable);
}

void DhWordButton::Disable() { Enable(false); }

void DhWordButton::SetStatusAndRepaint(int status) {
  status_ = status;
  Refresh(false);
  Update();
}

void DhWordButton::OnEnter(wxMouseEvent& event) {
  // Events still arrive while disabled on some ports; keep the greyed look.
  if (IsEnabled()) SetStatusAndRepaint(STATUS_HOVER);
  event.Skip();
}

void DhWordButton::OnLeave(wxMouseEvent& event) {
  if (IsEnabled()) SetStatusAndRepaint(STATUS_LEFT);
  event.Skip();
}

void DhWordButton::OnDown(wxMouseEvent& event) {
  if (IsEnabled()) SetStatusAndRepaint(STATUS_PRESSED);
  event.Skip();
}

void DhWordButton::OnDClick(wxMouseEvent& event) {
  if (IsEnabled()) SetStatusAndRepaint(STATUS_PRESSED);
  event.Skip();
}

void DhWordButton::OnUp(wxMouseEvent& event) {
  event.Skip();
  // Only a press that began on this button can become a click.
  if (status_ != STATUS_PRESSED) return;
  // The pointer may be grabbed by the pressed window: a release outside it
  // is a cancelled press, not a click.
  if (!GetClientRect().Contains(event.GetPosition())) {
    SetStatusAndRepaint(STATUS_LEFT);
    return;
  }
  SetStatusAndRepaint(STATUS_RELEASED);
  wxCommandEvent click(wxEVT_BUTTON, GetId());
  click.SetEventObject(this);
  GetEventHandler()->ProcessEvent(click);
}

const wxBitmap& DhWordButton::StatusBitmap() const {
  switch (status_) {
    // A state with no composed picture falls back to the normal one; released and any other status
    // show the normal picture.
    case STATUS_HOVER: return enter_dest_.IsOk() ? enter_dest_ : normal_dest_;
    case STATUS_PRESSED: return down_dest_.IsOk() ? down_dest_ : normal_dest_;
    case STATUS_DISABLED: return disable_dest_.IsOk() ? disable_dest_ : normal_dest_;
    default: return normal_dest_;
  }
}

void DhWordButton::OnPaint(wxPaintEvent&) {
  wxBufferedPaintDC dc(this);
  DrawBackground(dc);
  DrawExistBitmap(dc, StatusBitmap(), normal_dest_);
  DrawLabel(dc);
}

void DhWordButton::DrawExistBitmap(wxDC& dc, const wxBitmap& wanted, const wxBitmap& fallback) {
  const wxBitmap& bitmap = wanted.IsOk() ? wanted : fallback;
  if (bitmap.IsOk()) dc.DrawBitmap(bitmap, 0, 0, true);
}

void DhWordButton::DrawBackground(wxDC& dc) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  // The area is the button's rectangle in its parent's coordinates, so the background picture is
  // read at the spot the button covers.
  const wxRect area(GetPosition(), GetSize());
  switch (bg_mode_) {
    case BG_MODE_IMAGE:
      // The cut part is cached in background_[1] and redone only when the button moves or resizes,
      // or when nothing was cut.
      if (area != background_rect_ || !background_[1].IsOk()) {
        background_rect_ = area;
        background_[1] = background_[0].IsOk() ? SourcePart(background_[0], area) : wxNullBitmap;
      }
      if (background_[1].IsOk()) dc.DrawBitmap(background_[1], 0, 0, true);
      break;
    case BG_MODE_BRUSH:
      if (area != background_rect_ || !background_[1].IsOk()) {
        background_rect_ = area;
        background_[1] = wxNullBitmap;
        if (background_[0].IsOk()) {
          // The pattern is tiled across the button's width at one pattern's height, and the rows
          // from the button's y are taken. When those rows fall below that strip, the part is
          // empty and nothing is drawn.
          const wxBitmap tiled(DhTileImage(background_[0].ConvertToImage(), area.width,
                                           background_[0].GetHeight()));
          background_[1] = SourcePart(tiled, wxRect(0, area.y, area.width, area.height));
        }
      }
      if (background_[1].IsOk()) dc.DrawBitmap(background_[1], 0, 0, true);
      break;
    case BG_MODE_COLOUR:
      dc.SetBrush(wxBrush(GetBackgroundColour()));
      dc.DrawRectangle(0, 0, area.width, area.height);
      break;
  }
}

void DhWordButton::DrawLabel(wxDC& dc) {
  dc.SetTextForeground(GetForegroundColour());
  dc.SetFont(GetFont());
  // The label is drawn on every paint over the composed picture, at the position set by CalcTextX
  // and CalcTextY.
  dc.DrawText(text_, text_x_, text_y_);
}

void DhWordButton::AddTextToBitmap(wxBitmap& bitmap) {
  wxMemoryDC dc(bitmap);
  DrawLabel(dc);
  // Deselecting releases the bitmap, now with the label drawn into it, so it can be used
  // elsewhere.
  dc.SelectObject(wxNullBitmap);
}
