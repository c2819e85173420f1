// DhRecoveryFileDialog: the modal dialog of one recovery batch. On its first
// idle moment it starts the batch on a worker thread; Stop asks the batch to
// stop after the copy in flight; the batch's one end event turns the dialog
// into its finished view, which says how many files were recovered and names
// those that were not. The dialog has no close box: it is left with Close.
//
// Each dialog runs its own batch: events carry the batch number and events of
// another batch are dropped; the dialog withdraws itself as the batch's
// target before it goes, so that no event reaches a dialog that is gone.
#pragma once

#include <vector>

#include <wx/dialog.h>

class wxButton;
class wxGauge;
class wxStaticText;
class wxTextCtrl;
struct RecoveryBatchResult;
struct RecoveryQueryObject;

class DhRecoveryFileDialog : public wxDialog {
 public:
  enum { ID_STOP = 1, ID_CLOSE = 2 };

  DhRecoveryFileDialog() = default;
  ~DhRecoveryFileDialog() override;
  bool Create(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style, const wxString& name = wxDialogNameStr);
  void SetQuery(RecoveryQueryObject* query) { m_query = query; }

  // The finished view's text for a batch that ended as `result` says.
  static wxString FinishText(const RecoveryBatchResult& result);

  bool finished() const { return m_finished; }
  int batch() const { return m_batch; }
  wxButton* stop_button() const { return m_stopButton; }
  wxButton* close_button() const { return m_closeButton; }
  wxStaticText* finish_label() const { return m_finishLabel; }
  wxStaticText* progress_label() const { return m_progressLabel; }
  // The names of the files that were not recovered, one a line; hidden when none.
  wxTextCtrl* failed_list() const { return m_failedList; }

 private:
  void OnIdleEvent(wxIdleEvent& event);
  void OnClickButton(wxCommandEvent& event);
  void OnWriteFile(wxCommandEvent& event);
  void OnWriteProgress(wxCommandEvent& event);
  void OnHelperGone(wxCommandEvent& event);
  void ShowFinished(const wxString& text);
  void Withdraw();

  wxGauge* m_gauge = nullptr;
  wxButton* m_stopButton = nullptr;
  RecoveryQueryObject* m_query = nullptr;
  bool m_started = false;
  wxButton* m_closeButton = nullptr;
  wxStaticText* m_finishLabel = nullptr;
  wxStaticText* m_progressLabel = nullptr;
  wxTextCtrl* m_failedList = nullptr;
  int m_batch = 0;
  bool m_finished = false;
};
