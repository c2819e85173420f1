#include "window/dh_recovery_file_window.h"

#include <wx/dcclient.h>

#include "domain/client_thread.h"
#include "domain/domain_face.h"
#include "window/base/dh_theme_font.h"
#include "window/base/dh_word_button.h"
#include "window/page_common.h"

namespace {
constexpr int kBackX = 30;
constexpr int kBottomMargin = 10;
constexpr int kButtonFontPixels = 14;
}  // namespace

bool DhRecoveryFileWindow::Create(wxBitmap* background, wxWindow* parent, int id,
                                  const wxPoint& pos, const wxSize&, long,
                                  const wxValidator& validator) {
  m_background = background;
  m_width = background->GetWidth();
  m_height = background->GetHeight();
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxControl::Create(parent, id, pos, wxSize(m_width, m_height), wxBORDER_NONE, validator,
                         wxControlNameStr)) {
    return false;
  }
  m_backButton = MakeBigButton(this, ID_BACK,
                               wxPoint(kBackX, m_height - kBottomMargin - BigButtonHeight()),
                               *m_background);
  Bind(wxEVT_PAINT, &DhRecoveryFileWindow::OnPaint, this);
  Bind(wxEVT_BUTTON, &DhRecoveryFileWindow::OnBack, this, ID_BACK);
  SetupString();
  return true;
}

void DhRecoveryFileWindow::SetupString() {
  m_backButton->SetText(Tr("Back"), DhThemeFont(kButtonFontPixels, true));
}

void DhRecoveryFileWindow::ChangeLanguage() {
  SetupString();
  Refresh(false);
  Update();
}

void DhRecoveryFileWindow::AcceptMessage(CjxSubject* subject, void* payload) {
  if (subject->m_message != NOTIFY_PARTITION_SCAN) return;
  m_query = static_cast<RecoveryQueryObject*>(payload);
  Show(true);
  Refresh(false);
}

wxString DhRecoveryFileWindow::HeadLine() const {
  if (!m_query || !m_query->partition) return wxString();
  return wxString::Format(Tr("Partition to scan: %s"), m_query->partition->name);
}

void DhRecoveryFileWindow::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.DrawBitmap(*m_background, 0, 0);
  dc.SetFont(DhThemeFont("/face/type-window/tiptext/font", false));
  dc.SetTextForeground(DomainFace::Colour("/face/type-window/tiptext/colour"));
  const wxString line = HeadLine();
  const int width = dc.GetTextExtent(line).x;
  dc.DrawText(line, (m_width - width) / 2, gFaceConfigMap["/face/type-window/tiptext/rect"].y);
}

void DhRecoveryFileWindow::OnBack(wxCommandEvent&) {
  Show(false);
  m_message = NOTIFY_FILE_BACK;
  Notify(nullptr);
}
