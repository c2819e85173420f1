// Test helpers for code built on wxWidgets.
//
// Linking wx_gui_env.cpp starts a wxApp (GUI tests, under Xvfb); linking
// wx_base_env.cpp only initialises the library. Both turn wx assertion
// failures into test failures, so a broken contract cannot pass unseen.
#pragma once

#include <cstdlib>
#include <string>

#include <wx/log.h>

namespace gf_test {

// Runs the event loop for about `ms` milliseconds.
void PumpEvents(int ms);

// Counts what is logged through wx while it lives.
class LogCounter : public wxLog {
 public:
  LogCounter() : previous_(wxLog::SetActiveTarget(this)) {}
  ~LogCounter() override { wxLog::SetActiveTarget(previous_); }
  int count() const { return count_; }
  // The messages, one a line, for failure reports.
  const std::string& text() const { return text_; }

 protected:
  void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override {
    ++count_;
    text_ += std::string(message.utf8_str()) + "\n";
  }

 private:
  wxLog* previous_;
  int count_ = 0;
  std::string text_;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace gf_test
