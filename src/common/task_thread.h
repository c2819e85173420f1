// TaskThread: a detached worker thread that runs one callback with one
// context pointer and then deletes itself. The creator keeps no pointer to
// it; the run callback must end on its own (a flag, a closed connection).
//
// setup runs in the constructor on the creating thread; teardown runs in the
// destructor, that is on the worker thread after run returned.
#pragma once

#include <wx/thread.h>

class TaskThread : public wxThread {
 public:
  using Callback = void (*)(void*);

  TaskThread();
  TaskThread(void* context, Callback run, Callback setup, Callback teardown);
  ~TaskThread() override;

  void RegistRunTask(Callback run) { run_ = run; }
  // The constructor has already run, so a setup registered here is not called.
  void RegistSetupTask(Callback setup) { setup_ = setup; }
  void RegistTeardownTask(Callback teardown) { teardown_ = teardown; }

  // Starts the thread. A detached thread that never started would never
  // delete itself, so on failure the object deletes itself here and the
  // result is false; either way the caller must not touch it afterwards.
  bool Execute();

 protected:
  ExitCode Entry() override;

 private:
  void* context_ = nullptr;
  Callback run_ = nullptr;
  Callback setup_ = nullptr;
  Callback teardown_ = nullptr;
};
