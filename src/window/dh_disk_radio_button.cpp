/*
 * Paints one partition entry of the drive page. OnPaint clears the client area to the background
 * colour and, when the entry's value is set, blends a tinted rounded rectangle with a frame over
 * it. It then draws the state picture centred vertically at x 4, the name from TextX and the
 * used-space bar. TextX, BarRect and ShownText work from the current client size, so their results
 * follow any resize of the entry.
 */
#include "window/dh_disk_radio_button.h"

#include <cmath>
#include <memory>

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include "domain/domain_face.h"

namespace {
constexpr int kPictureX = 4;
constexpr int kTextTop = 4;
constexpr int kTextGap = 4;
constexpr int kBarFromBottom = 34;
constexpr int kOverfullFill = 178;
constexpr int kRightMargin = 4;
}  // namespace

// Example: 45 of 90 gives 0.5 × 180 = 90. A total of 0 gives 0/0 = NaN when nothing is used and
// infinity when anything is, and both become 178.
int DhUsedSpaceFill(float used, float total) {
  const float fill = used / total * static_cast<float>(DhDiskRadioButton::kBarWidth);
  if (std::isnan(fill) || fill < 0 || fill > DhDiskRadioButton::kBarWidth) return kOverfullFill;
  return static_cast<int>(fill);
}

// The base class's paint entry calls the virtual OnPaint, so this one draws.
DhDiskRadioButton::DhDiskRadioButton() = default;

int DhDiskRadioButton::TextX() const {
  return normal_bitmap_.GetWidth() + image_text_distance_ + kTextGap;
}

wxRect DhDiskRadioButton::BarRect() const {
  return wxRect(TextX(), GetClientSize().y - kBarFromBottom, kBarWidth, kBarHeight);
}

wxString DhDiskRadioButton::ShownText() const {
  const int room = GetClientSize().x - TextX() - kRightMargin;
  wxClientDC dc(const_cast<DhDiskRadioButton*>(this));
  dc.SetFont(GetFont());
  return wxControl::Ellipsize(text_, dc, wxELLIPSIZE_MIDDLE, room);
}

void DhDiskRadioButton::OnPaint(wxPaintEvent&) {
  wxBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetPen(wxPen(GetBackgroundColour()));
  dc.SetBrush(wxBrush(GetBackgroundColour()));
  dc.DrawRectangle(0, 0, size.x, size.y);
  if (value_) {
    const wxString brush_key = "/face/partition-window/disk-radio-button/selected-brush";
    const wxColour tint = DomainFace::Colour(brush_key);
    // The fill's alpha is read from the height field of the same key's face configuration entry,
    // not from the colour.
    const wxColour fill(tint.Red(), tint.Green(), tint.Blue(),
                        static_cast<unsigned char>(gFaceConfigMap[brush_key].height));
    // The fill is see-through; a graphics context blends it.
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    // Without a graphics context the selected tint and frame are skipped.
    if (gc) {
      gc->SetBrush(wxBrush(fill));
      gc->SetPen(
          wxPen(DomainFace::Colour("/face/partition-window/disk-radio-button/selected-pen")));
      gc->DrawRoundedRectangle(0.5, 0.5, size.x - 1, size.y - 1, 2);
    }
  }
  const wxBitmap& picture = GetCurrentStatusImage();
  if (picture.IsOk()) {
    dc.DrawBitmap(picture, kPictureX, (size.y - picture.GetHeight()) / 2, true);
  }
  const int tx = TextX();
  if (!text_.empty()) {
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.DrawText(ShownText(), tx, kTextTop);
  }
  const wxColour used = DomainFace::Colour("/face/partition-window/disk-radio-button/used-pen");
  const wxRect bar = BarRect();
  dc.SetPen(wxPen(used));
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawRectangle(bar);
  dc.SetBrush(wxBrush(used));
  // The filling starts one pixel inside the frame's left, top and bottom edges.
  dc.DrawRectangle(bar.x + 1, bar.y + 1, FillWidth(), bar.height - 2);
}
