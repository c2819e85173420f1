/*
 * Shared test helpers: an event pump that yields to the running wxApp in 5 ms steps, a
 * mkdtemp-made scratch folder that is removed recursively on destruction, and a wx assertion
 * handler that records each failed assertion as a non-fatal gtest failure.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include "wx_test_env.h"

namespace gf_test {

void PumpEvents(int ms) {
  wxStopWatch watch;
  do {
    // The do-while yields at least once, even when ms is zero or negative.
    if (wxTheApp) wxTheApp->Yield(true);
    wxMilliSleep(5);
  } while (watch.Time() < ms);
}

ScratchDir::ScratchDir() {
  std::string pattern = "/tmp/gf-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // If mkdtemp fails, path_ stays empty, so path() returns an empty string and the destructor
  // removes nothing.
  if (::mkdtemp(buffer.data())) path_ = buffer.data();
}

ScratchDir::~ScratchDir() {
  if (!path_.empty()) wxFileName::Rmdir(path_, wxPATH_RMDIR_RECURSIVE);
}

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE() << "wx assertion " << cond.utf8_str() << " (" << msg.utf8_str() << ") in "
                << func.utf8_str() << " at " << file.utf8_str() << ":" << line;
}

}  // namespace gf_test
