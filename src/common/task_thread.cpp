/*
 * Runs one callback on a detached wxWidgets thread. setup is called in the constructor, and
 * teardown in the destructor once Entry has returned with exit code 0.
 */
#include "common/task_thread.h"

TaskThread::TaskThread() : wxThread(wxTHREAD_DETACHED) {}

TaskThread::TaskThread(void* context, Callback run, Callback setup, Callback teardown)
    : wxThread(wxTHREAD_DETACHED), context_(context), run_(run), setup_(setup), teardown_(teardown) {
  if (setup_) setup_(context_);
}

TaskThread::~TaskThread() {
  if (teardown_) teardown_(context_);
}

bool TaskThread::Execute() {
  if (Create() != wxTHREAD_NO_ERROR || Run() != wxTHREAD_NO_ERROR) {
    delete this;
    return false;
  }
  return true;
}

wxThread::ExitCode TaskThread::Entry() {
  if (run_) run_(context_);
  return 0;
}
