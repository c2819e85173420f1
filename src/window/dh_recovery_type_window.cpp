/*
 * Builds the first page: a row of four picture check buttons placed from the theme config, a tip
 * drawn centred on paint, and Next. Next hides the page and notifies observers with the kinds bit
 * set from CheckedKinds. NOTIFY_PARTITION_BACK shows the page again with its ticks unchanged.
 * SetupString sets every text and needs all buttons to exist.
 */
#include "window/dh_recovery_type_window.h"

#include <wx/dcclient.h>
#include <wx/translation.h>

#include "common/image_util.h"
#include "domain/domain_face.h"
#include "window/base/dh_check_button.h"
#include "window/base/dh_theme_font.h"
#include "window/base/dh_word_button.h"
#include "window/page_common.h"

namespace {
constexpr int kFirstCheckX = 34;
constexpr int kCheckGap = 22;
constexpr int kCheckLabelY = 164;  // the kind pictures leave this band for the label
constexpr int kNextX = 30;
constexpr int kBottomMargin = 10;

constexpr int kPhotos = 1;
constexpr int kMedia = 2;
constexpr int kDocuments = 4;
// Zero means all kinds, not none.
constexpr int kAllKinds = 0;
}  // namespace

bool DhRecoveryTypeWindow::Create(wxBitmap* background, wxWindow* parent, int id,
                                  const wxPoint& pos, const wxSize&, long,
                                  const wxValidator& validator) {
  m_background = background;
  m_width = background->GetWidth();
  m_height = background->GetHeight();
  if (!CreatePageControl(this, *background, parent, id, pos, validator)) return false;
  // Must be read before MakeCheckButton, which places each button on this row.
  m_checkRowY = gFaceConfigMap["/face/type-window/check-button"].y;
  m_allButton = MakeCheckButton(ID_ALL, "all", kFirstCheckX);
  // Passing x 0 places the button after the previous child, so the creation order fixes the row
  // order.
  m_photoButton = MakeCheckButton(ID_PHOTO, "photo", 0);
  m_mediaButton = MakeCheckButton(ID_MEDIA, "media", 0);
  m_documentButton = MakeCheckButton(ID_DOCUMENT, "document", 0);
  // All starts ticked, so an untouched page sends kinds 0.
  m_allButton->InternalSetValue(true);

  m_nextButton = MakeBigButton(this, ID_NEXT,
                               wxPoint(kNextX, m_height - kBottomMargin - BigButtonHeight()),
                               *m_background);
  // Keeps Next inside the page when its text widens it.
  m_nextButton->Bind(wxEVT_SIZE, &DhRecoveryTypeWindow::DoControlNextLayout, this);
  Bind(wxEVT_PAINT, &DhRecoveryTypeWindow::OnPaint, this);
  Bind(wxEVT_BUTTON, &DhRecoveryTypeWindow::OnNext, this, ID_NEXT);
  SetupString();
  return true;
}

// x 0 places the button after the one created before it.
DhCheckButton* DhRecoveryTypeWindow::MakeCheckButton(int id, const wxString& kind, int x) {
  const wxBitmap normal = ThemePicture("image/content/" + kind + "-normal.png");
  const wxBitmap pressed = ThemePicture("image/content/" + kind + "-pressed.png");
  if (x == 0) {
    wxWindow* previous = GetChildren().GetLast()->GetData();
    // The step uses the new button's own width: starting at 34 with 100 px pictures, the next
    // button goes to 34+22+100=156.
    x = previous->GetPosition().x + kCheckGap + normal.GetWidth();
  }
  auto* button = new DhCheckButton;
  button->SetImageTextDistance(0);
  button->Create(this, id, normal, pressed, wxPoint(x, m_checkRowY), normal.GetSize(),
                 wxBORDER_NONE);
  button->SetTextY(kCheckLabelY);
  button->SetForegroundColour(DomainFace::Colour("/face/type-window/check-button/textcolour"));
  // Each button gets the crop of the page background behind it.
  button->SetBackgroundImage(ImageUtil::GetBackgroundImageFromPosition(
      *m_background, x, m_checkRowY, normal.GetWidth(), normal.GetHeight()));
  return button;
}

void DhRecoveryTypeWindow::SetupString() {
  m_nextButton->SetTextY(gFaceConfigMap["/face/base-button/big-button-crop"].y);
  m_nextButton->SetText(Tr("Next"), DhThemeFont("/face/base-button/big-button-crop", true));
  const wxFont label = DhThemeFont("/face/type-window/type-text/font", true);
  const struct {
    DhCheckButton* button;
    const char* text;
  } labels[] = {{m_allButton, wxTRANSLATE("All")},
                {m_photoButton, wxTRANSLATE("Photo")},
                {m_mediaButton, wxTRANSLATE("Media")},
                {m_documentButton, wxTRANSLATE("Document")}};
  for (const auto& entry : labels) {
    entry.button->SetFont(label);
    entry.button->SetText(Tr(entry.text), TEXT_BOTTOM);
    entry.button->Refresh(false);
  }
}

void DhRecoveryTypeWindow::ChangeLanguage() {
  SetupString();
  Refresh(false);
  Update();
}

void DhRecoveryTypeWindow::AcceptMessage(CjxSubject* subject, void*) {
  if (subject->m_message == NOTIFY_PARTITION_BACK) Show(true);
}

int DhRecoveryTypeWindow::CheckedKinds() const {
  int kinds = 0;
  if (m_photoButton->GetValue()) kinds |= kPhotos;
  if (m_documentButton->GetValue()) kinds |= kDocuments;
  if (m_mediaButton->GetValue()) kinds |= kMedia;
  // All overrides the others: All with Photo gives 0, while Photo with Document gives 1|4=5.
  if (m_allButton->GetValue()) kinds = kAllKinds;
  return kinds;
}

wxString DhRecoveryTypeWindow::TipText() const {
  return Tr("To get started,please check Recovery Options below.");
}

wxRect DhRecoveryTypeWindow::TipRect() const {
  // A client DC needs a non-const window, hence the cast.
  wxClientDC dc(const_cast<DhRecoveryTypeWindow*>(this));
  dc.SetFont(DhThemeFont("/face/type-window/tiptext/font", false));
  const wxSize extent = dc.GetTextExtent(TipText());
  // The same position OnPaint draws at, centred across the page width.
  return wxRect((m_width - extent.x) / 2, gFaceConfigMap["/face/type-window/tiptext/rect"].y,
                extent.x, extent.y);
}

void DhRecoveryTypeWindow::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.DrawBitmap(*m_background, 0, 0);
  dc.SetFont(DhThemeFont("/face/type-window/tiptext/font", false));
  dc.SetTextForeground(DomainFace::Colour("/face/type-window/tiptext/colour"));
  const wxString tip = TipText();
  const int width = dc.GetTextExtent(tip).x;
  dc.DrawText(tip, (m_width - width) / 2, gFaceConfigMap["/face/type-window/tiptext/rect"].y);
}

void DhRecoveryTypeWindow::OnNext(wxCommandEvent&) {
  Show(false);
  int kinds = CheckedKinds();
  m_message = NOTIFY_TYPE_NEXT;
  // The pointer is to a local, valid only during Notify, so receivers must copy the value.
  Notify(&kinds);
}

void DhRecoveryTypeWindow::DoControlNextLayout(wxSizeEvent& event) {
  event.Skip();
  const wxRect next = m_nextButton->GetRect();
  const int width = GetClientSize().x;
  // Moves left only on overflow: a 580 px button at x 30 on a 600 px page goes to x 20.
  if (next.x + next.width > width) m_nextButton->Move(width - next.width, next.y);
}
