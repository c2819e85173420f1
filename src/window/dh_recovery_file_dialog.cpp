/*
 * Runs one recovery batch behind a modal dialog. Create builds the running view (a pulsing gauge
 * with Stop, and a progress label) and the finished view (a finish label with Close, and a list of
 * failed names), and keeps the finished view hidden. The first idle event takes a fresh batch
 * number from the query, registers the dialog and starts RunRecoveryBatch on a TaskThread.
 * Progress events update the label; the batch's end event or a helper-gone event switches to the
 * finished view through ShowFinished. Withdraw, called from Close and from the destructor, takes
 * the dialog off the query.
 */
#include "window/dh_recovery_file_dialog.h"

#include <memory>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common/task_thread.h"
#include "domain/client_thread.h"
#include "domain/domain_gf.h"
#include "window/page_common.h"

namespace {

constexpr int kGap = 10;
const wxSize kGaugeSize(200, 10);
const wxSize kFailedListSize(360, 90);

// Worker-thread entry: hands the query to the client's RecoverySelectedFile; without a client it
// returns at once.
void RunRecoveryBatch(void* context) {
  auto* query = static_cast<RecoveryQueryObject*>(context);
  if (DomainGf* client = DomainGf::gf_) client->RecoverySelectedFile(query);
}

int AsInt(size_t count) { return static_cast<int>(count); }

}  // namespace

bool DhRecoveryFileDialog::Create(wxWindow* parent, int id, const wxString& title,
                                  const wxPoint& pos, const wxSize& size, long style,
                                  const wxString& name) {
  if (!wxDialog::Create(parent, id, title, pos, size, style, name)) return false;
  m_stopButton = new wxButton(this, ID_STOP, Tr("Stop"));
  m_gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, kGaugeSize,
                        wxGA_HORIZONTAL | wxBORDER_NONE);
  // The gauge shows activity only; each progress event pulses it again.
  m_gauge->Pulse();
  m_progressLabel = new wxStaticText(this, wxID_ANY, wxEmptyString);
  m_finishLabel = new wxStaticText(this, wxID_ANY, Tr("Recovery finish."));
  m_finishLabel->SetForegroundColour(*wxRED);
  m_failedList = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, kFailedListSize,
                                wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
  m_closeButton = new wxButton(this, ID_CLOSE, Tr("Close"));
  // Hidden windows take no space in a sizer, so the size hints at the end of Create fit the
  // running view alone.
  m_finishLabel->Hide();
  m_failedList->Hide();
  m_closeButton->Hide();

  auto* row_a = new wxBoxSizer(wxHORIZONTAL);
  row_a->AddSpacer(kGap);
  row_a->Add(m_gauge, 1, wxALIGN_CENTER_VERTICAL);
  row_a->AddSpacer(kGap);
  row_a->Add(m_stopButton, 0, wxALIGN_CENTER_VERTICAL);
  row_a->AddSpacer(kGap);
  auto* row_b = new wxBoxSizer(wxHORIZONTAL);
  row_b->AddSpacer(kGap);
  row_b->Add(m_finishLabel, 1, wxALIGN_CENTER_VERTICAL);
  row_b->AddSpacer(kGap);
  row_b->Add(m_closeButton, 0, wxALIGN_CENTER_VERTICAL);
  row_b->AddSpacer(kGap);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->AddSpacer(kGap);
  column->Add(row_a, 0, wxEXPAND);
  column->Add(m_progressLabel, 0, wxLEFT | wxRIGHT | wxTOP, kGap);
  column->AddSpacer(kGap);
  column->Add(row_b, 0, wxEXPAND);
  column->Add(m_failedList, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kGap);
  column->AddSpacer(kGap);
  SetSizer(column);
  GetSizer()->SetSizeHints(this);

  Bind(wxEVT_BUTTON, &DhRecoveryFileDialog::OnClickButton, this, ID_STOP);
  Bind(wxEVT_BUTTON, &DhRecoveryFileDialog::OnClickButton, this, ID_CLOSE);
  Bind(wxEVT_WRITE_FILE_TASK, &DhRecoveryFileDialog::OnWriteFile, this);
  Bind(wxEVT_WRITE_FILE_PROGRESS, &DhRecoveryFileDialog::OnWriteProgress, this);
  Bind(wxEVT_HELPER_GONE, &DhRecoveryFileDialog::OnHelperGone, this);
  // Starting from idle lets the dialog come up first; the handler unbinds itself, so it runs once.
  Bind(wxEVT_IDLE, &DhRecoveryFileDialog::OnIdleEvent, this);
  return true;
}

DhRecoveryFileDialog::~DhRecoveryFileDialog() { Withdraw(); }

void DhRecoveryFileDialog::Withdraw() {
  // The pointer is cleared under the query's window_lock, and only while it still names this
  // dialog, so a later dialog's registration on the same query is kept.
  if (!m_query) return;
  std::lock_guard<std::mutex> guard(m_query->window_lock);
  if (m_query->recovery_window == this) m_query->recovery_window = nullptr;
}

void DhRecoveryFileDialog::OnIdleEvent(wxIdleEvent&) {
  Unbind(wxEVT_IDLE, &DhRecoveryFileDialog::OnIdleEvent, this);
  if (m_started || !m_query) return;
  m_started = true;
  // Example: a counter at 2 becomes 3, and this dialog's batch is 3; progress or end events still
  // tagged 2 are dropped.
  m_batch = ++m_query->recovery_batch;
  SetRecoveryWindow(m_query, this);
  DomainGf* client = DomainGf::gf_;
  // With no client or a stopped helper, no thread is started.
  if (!client || client->helper_gone()) {
    ShowFinished(Tr("The helper has stopped; nothing was recovered."));
    return;
  }
  if (!(new TaskThread(m_query, RunRecoveryBatch, nullptr, nullptr))->Execute()) {
    ShowFinished(Tr("The recovery could not be started."));
  }
}

void DhRecoveryFileDialog::OnClickButton(wxCommandEvent& event) {
  if (event.GetId() == ID_STOP) {
    // The batch stops after the copy in flight and then reports its end.
    gRecoveryFileStatus = kRecoveryStopped;
    // Stop is disabled so the request is made once; from now on progress events leave the label
    // alone.
    m_stopButton->Disable();
    m_progressLabel->SetLabel(Tr("Stopping..."));
    return;
  }
  // Close first takes the dialog off the query, then ends the modal loop with 0.
  Withdraw();
  EndModal(0);
}

void DhRecoveryFileDialog::OnWriteProgress(wxCommandEvent& event) {
  // Progress that arrives after the finished view is shown is ignored as well.
  if (event.GetExtraLong() != m_batch || m_finished) return;
  if (gRecoveryFileStatus == kRecoveryStopped) return;  // keeps "Stopping..."
  m_gauge->Pulse();
  m_progressLabel->SetLabel(wxString::Format(Tr("Files copied: %d"), event.GetInt()));
  Layout();
}

void DhRecoveryFileDialog::OnWriteFile(wxCommandEvent& event) {
  // The result is owned here before the batch check, so the result of a stale event is still
  // deleted.
  std::unique_ptr<RecoveryBatchResult> result(
      static_cast<RecoveryBatchResult*>(event.GetClientData()));
  if (event.GetExtraLong() != m_batch) return;
  // An end of -1, or an end without a result, shows the event's own string as the finish text.
  if (event.GetInt() == -1 || !result) {
    ShowFinished(event.GetString());
    return;
  }
  wxString names;
  for (const wxString& name : result->not_recovered) names << name << "\n";
  m_failedList->SetValue(names);
  m_failedList->Show(!result->not_recovered.empty());
  ShowFinished(FinishText(*result));
}

void DhRecoveryFileDialog::OnHelperGone(wxCommandEvent&) {
  // The batch reports its own end with what was copied; this covers a dialog
  // whose batch had not reached the helper yet.
  if (!m_finished) ShowFinished(Tr("The helper has stopped."));
}

// helper_gone is checked before stopped, and stopped before failures. Example: stopped with 3
// recovered, 1 failed and 10 in total gives "Stopped after 4 of 10. 1 not recovered."
wxString DhRecoveryFileDialog::FinishText(const RecoveryBatchResult& result) {
  const int recovered = AsInt(result.recovered);
  const int failed = AsInt(result.not_recovered.size());
  const int total = AsInt(result.total);
  if (result.helper_gone) {
    return wxString::Format(Tr("The helper stopped: %d of %d files recovered."), recovered, total);
  }
  if (result.stopped) {
    wxString text = wxString::Format(Tr("Stopped after %d of %d."), recovered + failed, total);
    if (failed > 0) text << " " << wxString::Format(Tr("%d not recovered."), failed);
    return text;
  }
  if (failed > 0) {
    return wxString::Format(Tr("Recovery finish: %d recovered, %d not recovered."), recovered,
                            failed);
  }
  return wxString::Format(Tr("Recovery finish: %d recovered."), recovered);
}

void DhRecoveryFileDialog::ShowFinished(const wxString& text) {
  m_finished = true;
  m_gauge->Hide();
  m_stopButton->Hide();
  m_progressLabel->Hide();
  m_closeButton->Show();
  m_finishLabel->SetLabel(text);
  // The finish text wraps at the failed list's width.
  m_finishLabel->Wrap(kFailedListSize.x);
  m_finishLabel->Show();
  // The size hints are recomputed because the set of shown windows changed; Fit then resizes the
  // dialog to them.
  GetSizer()->SetSizeHints(this);
  Fit();
  Layout();
}
