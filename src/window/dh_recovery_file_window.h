// DhRecoveryFileWindow: the wizard's third page. It runs the scan of the
// partition chosen on the drive page and shows what it finds while it runs:
// a progress row (bar, percentage, Pause/Resume, Stop) on top, the result
// browser in the middle, Back and Recover at the bottom with a line that says
// how the scan stands.
//
// The page never waits for the helper: Pause, Resume and Stop send their
// command and stay disabled until the answer arrives as an event. Back from a
// running scan stops it first and leaves once the scan's end has arrived, so
// the results are released only when the helper client no longer adds to
// them. A scan that could not read its input, or whose helper went away,
// ends as stopped and says so.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

#include "window/cjx_subject.h"

class DhSplitterWindow;
class DhStaticText;
class DhWordButton;
class wxButton;
class wxGauge;
struct RecoveryQueryObject;

class DhRecoveryFileWindow : public wxControl, public CjxObserver, public CjxSubject {
 public:
  enum { ID_BACK = 1, ID_RECOVER = 2, ID_BROWSER = 3, ID_PAUSE = 5, ID_STOP = 6 };
  // Scan states shared with the helper client (gOperateFileStatus).
  enum { kRunning = 1, kPaused = 2, kStopped = 3, kFinished = 4 };

  DhRecoveryFileWindow() = default;
  bool Create(wxBitmap* background, wxWindow* parent, int id, const wxPoint& pos,
              const wxSize& size = wxDefaultSize, long style = 0,
              const wxValidator& validator = wxDefaultValidator);
  void LayoutControlButton();
  void SetupString();
  void ChangeLanguage();
  void AcceptMessage(CjxSubject* subject, void* payload) override;

  // The query handed over by the last NOTIFY_PARTITION_SCAN (not owned).
  RecoveryQueryObject* query() const { return m_query; }
  DhSplitterWindow* browser() const { return m_browser; }
  DhWordButton* back_button() const { return m_backButton; }
  DhWordButton* recover_button() const { return m_recoverButton; }
  wxButton* pause_button() const { return m_pauseButton; }
  wxButton* stop_button() const { return m_stopButton; }
  wxGauge* gauge() const { return m_gauge; }
  DhStaticText* percent_label() const { return m_percentLabel; }
  DhStaticText* state_label() const { return m_stateLabel; }
  // The line under the browser saying how the scan stands.
  wxString StateLine() const;

 private:
  enum class Ending { kNone, kCompleted, kStoppedByUser, kUnreadable, kDeviceGone, kHelperGone };

  void OnPaint(wxPaintEvent& event);
  void OnStop(wxCommandEvent& event);
  void OnPauseResume(wxCommandEvent& event);
  void OnBack(wxCommandEvent& event);
  void OnRecovery(wxCommandEvent& event);
  void OnLoadFiles(wxCommandEvent& event);
  void OnControlAnswer(wxCommandEvent& event);
  void OnHelperGone(wxCommandEvent& event);

  void StartScan();
  void RequestStop();
  void EndScan(Ending ending);
  void FinishBack();
  void ShowPercent(int percent);
  void UpdateStateLine();
  void PlaceStateLine();

  DhSplitterWindow* m_browser = nullptr;
  wxBitmap* m_background = nullptr;
  DhWordButton* m_backButton = nullptr;
  DhWordButton* m_recoverButton = nullptr;
  int m_width = 0;
  int m_height = 0;
  RecoveryQueryObject* m_query = nullptr;
  wxGauge* m_gauge = nullptr;
  DhStaticText* m_percentLabel = nullptr;
  wxButton* m_pauseButton = nullptr;
  wxButton* m_stopButton = nullptr;

  DhStaticText* m_stateLabel = nullptr;
  int m_percent = 1;
  bool m_awaitingAnswer = false;  // a pause, resume or stop is unanswered
  bool m_goingBack = false;       // Back waits for the stopped scan's end
  bool m_stopRequested = false;
  Ending m_ending = Ending::kNone;
  wxString m_pendingTrouble;      // what the helper reported before the end
};
