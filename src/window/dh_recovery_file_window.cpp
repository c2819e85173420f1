/*
 * Runs the partition scan page. AcceptMessage takes the query from a NOTIFY_PARTITION_SCAN and
 * points the query's preview and scan windows at the browser and the page. StartScan then resets
 * the page and asks the client for the directory list. Scan events reach OnLoadFiles as found
 * files, trouble reports, percentages or the end (-1), and EndScan records the first ending.
 * Pause, Resume and Stop set gOperateFileStatus and re-enable only in OnControlAnswer. Back either
 * leaves at once or stops the scan and lets EndScan call FinishBack, which clears the results and
 * notifies observers.
 */
#include "window/dh_recovery_file_window.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>

#include "bridge/protocol.h"
#include "domain/client_thread.h"
#include "domain/domain_face.h"
#include "domain/domain_gf.h"
#include "domain/zq_tree.h"
#include "window/base/dh_static_text.h"
#include "window/base/dh_theme_font.h"
#include "window/base/dh_word_button.h"
#include "window/dh_splitter_window.h"
#include "window/page_common.h"

namespace {

constexpr int kBottomMargin = 10;
constexpr int kButtonFontPixels = 14;
constexpr int kBackX = 30;
constexpr int kFrameGap = 20;
constexpr int kBrowserGap = 22;
constexpr int kStateGap = 20;
const wxColour kFrameColour(43, 144, 104);
const wxColour kStateColour(36, 48, 43);

// A missing client counts the same as a stopped helper.
bool ClientGone() { return !DomainGf::gf_ || DomainGf::gf_->helper_gone(); }

}  // namespace

bool DhRecoveryFileWindow::Create(wxBitmap* background, wxWindow* parent, int id,
                                  const wxPoint& pos, const wxSize&, long,
                                  const wxValidator& validator) {
  m_background = background;
  m_width = background->GetWidth();
  m_height = background->GetHeight();
  if (!CreatePageControl(this, *background, parent, id, pos, validator)) return false;
  // The big buttons must exist before SetupString and the browser, because both read their
  // positions.
  LayoutControlButton();
  m_stopButton = new wxButton(this, ID_STOP, wxEmptyString);
  m_pauseButton = new wxButton(this, ID_PAUSE, wxEmptyString);
  m_gauge = new wxGauge(this, wxID_ANY, 100, wxPoint(0, 0), wxDefaultSize,
                        wxGA_HORIZONTAL | wxBORDER_NONE);
  m_gauge->SetValue(1);
  m_percentLabel = new DhStaticText;
  m_percentLabel->Create(this, wxID_ANY, "1%");
  m_percentLabel->SetBg(m_background);
  m_percentLabel->SetForegroundColour(*wxRED);
  m_stateLabel = new DhStaticText;
  m_stateLabel->Create(this, wxID_ANY, wxEmptyString);
  m_stateLabel->SetBg(m_background);
  m_stateLabel->SetForegroundColour(kStateColour);
  SetupString();

  const wxPoint stop = m_stopButton->GetPosition();
  const int stop_height = m_stopButton->GetSize().y;
  // The browser starts below the progress row, with a gap equal to the row's distance from the
  // top, and ends 22 pixels above Back. Example: Stop at y 10 and 26 high gives a top of 46.
  const int browser_top = 2 * stop.y + stop_height;
  m_browser = new DhSplitterWindow(
      this, ID_BROWSER, wxPoint(3, browser_top),
      wxSize(m_width - 4, m_backButton->GetPosition().y - browser_top - kBrowserGap),
      wxSP_LIVE_UPDATE, "splitter");

  Bind(wxEVT_PAINT, &DhRecoveryFileWindow::OnPaint, this);
  Bind(wxEVT_BUTTON, &DhRecoveryFileWindow::OnStop, this, ID_STOP);
  Bind(wxEVT_BUTTON, &DhRecoveryFileWindow::OnPauseResume, this, ID_PAUSE);
  Bind(wxEVT_BUTTON, &DhRecoveryFileWindow::OnBack, this, ID_BACK);
  Bind(wxEVT_BUTTON, &DhRecoveryFileWindow::OnRecovery, this, ID_RECOVER);
  Bind(wxEVT_SCAN_PARTITION_TASK, &DhRecoveryFileWindow::OnLoadFiles, this);
  Bind(wxEVT_SCAN_CONTROL_ANSWER, &DhRecoveryFileWindow::OnControlAnswer, this);
  Bind(wxEVT_HELPER_GONE, &DhRecoveryFileWindow::OnHelperGone, this);
  return true;
}

void DhRecoveryFileWindow::LayoutControlButton() {
  // Both big buttons start at the bottom left; SetupString moves them apart.
  const wxPoint at(0, m_height - BigButtonHeight() - kBottomMargin);
  m_backButton = MakeBigButton(this, ID_BACK, at, *m_background);
  m_recoverButton = MakeBigButton(this, ID_RECOVER, at, *m_background);
}

void DhRecoveryFileWindow::SetupString() {
  const wxFont font = DhThemeFont(kButtonFontPixels, true);
  m_backButton->SetText(Tr("Back"), font);
  m_recoverButton->SetText(Tr("Recover"), font);
  // Resume is offered only for a paused scan that has not ended.
  m_pauseButton->SetLabel(gOperateFileStatus == kPaused && m_ending == Ending::kNone ? Tr("Resume")
                                                                                      : Tr("Pause"));
  m_stopButton->SetLabel(Tr("Stop"));
  // Native buttons grow with their label, never below what it needs.
  m_pauseButton->SetSize(m_pauseButton->GetBestSize());
  m_stopButton->SetSize(m_stopButton->GetBestSize());

  const int y = m_recoverButton->GetPosition().y;
  m_backButton->Move(kBackX, y);
  // Recover's x is Back's width plus 40. Example: Back 120 wide at x 30 ends at 150, and Recover
  // starts at 160.
  m_recoverButton->Move(m_backButton->GetSize().x + 40, y);

  const int py = gFaceConfigMap["/face/file-window/progress"].y;
  const wxSize stop = m_stopButton->GetSize();
  const int pause_width = m_pauseButton->GetSize().x;
  // The progress row is laid out from the right: Stop 10 pixels from the edge, Pause 10 left of
  // Stop, the percentage 40 left of Pause, and the gauge from x 10 to 50 pixels short of Pause.
  // Each item is centred on Stop's height, taking the label as 16 high.
  m_stopButton->Move(m_width - 10 - stop.x, py);
  m_pauseButton->Move(m_stopButton->GetPosition().x - 10 - pause_width, py);
  const int pause_x = m_pauseButton->GetPosition().x;
  m_percentLabel->Move(pause_x - 40, py + (stop.y - 16) / 2);
  const int gauge_height = gFaceConfigMap["/face/file-window/progress/gauge"].height;
  m_gauge->SetSize(pause_x - 60, gauge_height);
  m_gauge->Move(10, py + (stop.y - gauge_height) / 2);
  // The state line follows Recover, so it is placed only after Recover has moved.
  UpdateStateLine();
}

void DhRecoveryFileWindow::ChangeLanguage() {
  m_browser->ChangeLanguage();
  SetupString();
  Refresh(false);
  Update();
}

// ------------------------------------------------------------------ scan

void DhRecoveryFileWindow::AcceptMessage(CjxSubject* subject, void* payload) {
  if (subject->m_message != NOTIFY_PARTITION_SCAN) return;
  m_query = static_cast<RecoveryQueryObject*>(payload);
  Show(true);
  m_query->preview_window = m_browser;
  m_query->scan_window = this;
  m_browser->RefreshRootDir(m_query->partition);
  StartScan();
  Refresh(false);
}

void DhRecoveryFileWindow::StartScan() {
  m_percent = 1;
  m_gauge->SetValue(1);
  m_percentLabel->SetLabel("1%");
  m_ending = Ending::kNone;
  // Every per-scan flag is cleared, so a page that was left and re-entered starts fresh.
  m_awaitingAnswer = m_goingBack = m_stopRequested = false;
  m_pendingTrouble.clear();
  m_backButton->Enable();
  m_recoverButton->Enable();
  gOperateFileStatus = kRunning;
  m_pauseButton->Enable();
  m_stopButton->Enable();
  SetupString();
  // Queued at once rather than from a worker thread, so that the scan is on
  // its way before any Stop the user can press.
  if (ClientGone()) return EndScan(Ending::kHelperGone);
  // A request the client refuses ends the scan as unreadable.
  if (!DomainGf::gf_->FindRecoveryDirList(m_query)) EndScan(Ending::kUnreadable);
}

void DhRecoveryFileWindow::OnLoadFiles(wxCommandEvent& event) {
  // Events of results that Back has released are still queued sometimes.
  if (!IsShown() || !m_query) return;
  // Client data marks a found file; only its parent folder is added to the browser's tree.
  if (auto* file = static_cast<ZqFile*>(event.GetClientData())) {
    m_browser->AddFolderToTree(file->parent);
    return;
  }
  const int value = event.GetInt();
  // Trouble is stored, not acted on; it decides the ending when the end event comes.
  if (value == kScanTroubleEvent) {
    m_pendingTrouble = event.GetString();
    return;
  }
  if (value == -1) {
    // A stored gone error ends as device gone and any other stored trouble as unreadable. A clean
    // end counts as stopped by the user when Stop or Back asked for it, and as completed
    // otherwise.
    if (m_pendingTrouble.utf8_string() == gf::protocol::kScanErrorGone) return EndScan(Ending::kDeviceGone);
    if (!m_pendingTrouble.empty()) return EndScan(Ending::kUnreadable);
    return EndScan(m_stopRequested ? Ending::kStoppedByUser : Ending::kCompleted);
  }
  // Percentages after the ending or during a stop are ignored.
  if (m_ending == Ending::kNone && !m_stopRequested) ShowPercent(value);
}

void DhRecoveryFileWindow::ShowPercent(int percent) {
  // Reports may overtake each other; the bar never goes back.
  m_percent = std::max(m_percent, std::min(percent, 100));
  m_gauge->SetValue(m_percent);
  m_percentLabel->SetLabel(wxString::Format("%d%%", m_percent));
}

void DhRecoveryFileWindow::EndScan(Ending ending) {
  // Only the first ending counts; later end or helper-gone events change nothing.
  if (m_ending != Ending::kNone) return;
  m_ending = ending;
  // Other endings keep the last percentage, which the state line reports.
  if (ending == Ending::kCompleted) ShowPercent(100);
  gOperateFileStatus = kFinished;
  m_awaitingAnswer = false;
  m_pauseButton->SetLabel(Tr("Pause"));
  m_pauseButton->Disable();
  m_stopButton->Disable();
  UpdateStateLine();
  // A Back that was waiting for this end now leaves the page.
  if (m_goingBack) FinishBack();
}

// ------------------------------------------------------------------ controls

void DhRecoveryFileWindow::OnPauseResume(wxCommandEvent&) {
  // Clicks do nothing while a command is unanswered, after the end, or without a client.
  if (m_awaitingAnswer || m_ending != Ending::kNone) return;
  DomainGf* client = DomainGf::gf_;
  if (!client) return;
  // The shared status is flipped before the command is sent; in a stopped or finished state the
  // click is ignored.
  if (gOperateFileStatus == kRunning) {
    gOperateFileStatus = kPaused;
    client->PauseSearch();
  } else if (gOperateFileStatus == kPaused) {
    gOperateFileStatus = kRunning;
    client->ResumeSearch();
  } else {
    return;
  }
  // Both buttons stay disabled until OnControlAnswer.
  m_awaitingAnswer = true;
  m_pauseButton->Disable();
  m_stopButton->Disable();
  UpdateStateLine();
}

void DhRecoveryFileWindow::OnControlAnswer(wxCommandEvent& event) {
  // After an ending or a stop request, answers are ignored and the buttons stay disabled; a
  // kStopped answer leaves them disabled too.
  if (!IsShown() || m_ending != Ending::kNone || m_stopRequested) return;
  m_awaitingAnswer = false;
  if (event.GetInt() == kStopped) return;
  m_pauseButton->Enable();
  m_stopButton->Enable();
  // SetupString relabels Pause or Resume from the new status and re-lays the row for the label's
  // width.
  SetupString();
}

void DhRecoveryFileWindow::OnStop(wxCommandEvent&) { RequestStop(); }

void DhRecoveryFileWindow::RequestStop() {
  // The buttons are disabled before the guard, so a repeated Stop still leaves them off.
  m_pauseButton->Disable();
  m_stopButton->Disable();
  if (m_ending != Ending::kNone || m_stopRequested) return;
  m_stopRequested = true;
  gOperateFileStatus = kStopped;
  // Without a client the scan ends here as helper gone, which also completes a pending Back.
  if (ClientGone()) return EndScan(Ending::kHelperGone);
  // Otherwise the end event (-1) arrives later and, with m_stopRequested set, ends the scan as
  // stopped by the user.
  DomainGf::gf_->StopSearch();
  UpdateStateLine();
}

void DhRecoveryFileWindow::OnHelperGone(wxCommandEvent&) {
  if (!IsShown()) return;
  EndScan(Ending::kHelperGone);
}

void DhRecoveryFileWindow::OnBack(wxCommandEvent&) {
  if (m_ending != Ending::kNone) return FinishBack();
  // The results are released only after the scan's end: until then the
  // helper client may still be adding to them.
  m_goingBack = true;
  // Back and Recover stay disabled while the page waits for the scan's end.
  m_backButton->Disable();
  m_recoverButton->Disable();
  RequestStop();
}

void DhRecoveryFileWindow::FinishBack() {
  m_goingBack = false;
  m_gauge->SetValue(1);
  m_percentLabel->SetLabel("1%");
  m_pauseButton->SetLabel(Tr("Pause"));
  Show(false);
  // The browser's tree and list are emptied before the partition's children are deleted. The
  // helper client is asked to drop its copy only while it is available.
  m_browser->DeleteTreeAndList();
  if (ZqDir* partition = m_query ? m_query->partition : nullptr) {
    partition->DeleteChild();
    partition->folders.clear();
    if (!ClientGone()) DomainGf::gf_->DeletePodDirChild(partition);
  }
  m_backButton->Enable();
  m_recoverButton->Enable();
  // Observers get NOTIFY_FILE_BACK with no payload.
  m_message = NOTIFY_FILE_BACK;
  Notify(nullptr);
}

void DhRecoveryFileWindow::OnRecovery(wxCommandEvent&) {
  if (m_query) m_browser->DoCopyFileToComputer(m_query);
}

// ------------------------------------------------------------------ drawing

wxString DhRecoveryFileWindow::StateLine() const {
  // An ending takes precedence over the live state. Example: stopped at 63 gives "Scan stopped at
  // 63%."
  switch (m_ending) {
    case Ending::kCompleted: return Tr("Scan complete.");
    case Ending::kStoppedByUser:
      return wxString::Format(Tr("Scan stopped at %d%%."), m_percent);
    case Ending::kUnreadable:
      return wxString::Format(Tr("The disk could not be read; the scan ended at %d%%."), m_percent);
    case Ending::kDeviceGone:
      return wxString::Format(Tr("The device went away; the scan ended at %d%%."), m_percent);
    case Ending::kHelperGone:
      return wxString::Format(Tr("The helper stopped; the scan ended at %d%%."), m_percent);
    case Ending::kNone: break;
  }
  if (!m_query) return wxString();
  if (m_stopRequested) return Tr("Stopping...");
  if (gOperateFileStatus == kPaused) return Tr("Paused.");
  return Tr("Scanning...");
}

void DhRecoveryFileWindow::UpdateStateLine() {
  // SetupString calls this; the guard covers any call made before the label exists.
  if (!m_stateLabel) return;
  m_stateLabel->SetLabel(StateLine());
  PlaceStateLine();
  Refresh(false);
}

void DhRecoveryFileWindow::PlaceStateLine() {
  const wxRect recover = m_recoverButton->GetRect();
  const int x = recover.GetRight() + kStateGap;
  // The wrap width is the room right of Recover less the margin, and never below 50. Example: a
  // width of 800 and x 400 give 390.
  m_stateLabel->Wrap(std::max(m_width - x - kBottomMargin, 50));
  const wxSize size = m_stateLabel->GetBestSize();
  m_stateLabel->SetSize(x, recover.y + (recover.height - size.y) / 2, size.x, size.y);
}

void DhRecoveryFileWindow::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.DrawBitmap(*m_background, 0, 0);
  dc.SetPen(wxPen(kFrameColour, 1));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  // The frame encloses the area above the bottom row and ends 20 pixels above Back.
  dc.DrawRectangle(1, 1, m_width - 2, m_backButton->GetPosition().y - kFrameGap);
}
