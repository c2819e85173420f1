/*
 * Checks TaskThread's callback order with plain function pointers that record, under one mutex,
 * which thread ran each callback. Setup runs in the constructor on the creating thread. Execute
 * starts a worker that calls run and then teardown on that same thread. The tests create the
 * objects with new and never delete them, expecting them to destroy themselves. Teardown comes
 * last and signals the condition variable, so each test waits on that with a 10 s limit instead of
 * joining.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/task_thread.h"

namespace {

// What the callbacks saw, guarded by `lock`.
struct Record {
  std::mutex lock;
  std::condition_variable changed;
  std::thread::id setup_thread;
  std::thread::id run_thread;
  std::thread::id teardown_thread;
  // Teardown copies ran into run_before_teardown, which shows the order of the two callbacks
  // without any clock.
  bool ran = false;
  bool torn_down = false;
  bool run_before_teardown = false;
};

void RecordSetup(void* context) {
  auto* record = static_cast<Record*>(context);
  std::lock_guard<std::mutex> hold(record->lock);
  record->setup_thread = std::this_thread::get_id();
}

void RecordRun(void* context) {
  auto* record = static_cast<Record*>(context);
  std::lock_guard<std::mutex> hold(record->lock);
  record->run_thread = std::this_thread::get_id();
  record->ran = true;
}

void RecordTeardown(void* context) {
  auto* record = static_cast<Record*>(context);
  std::lock_guard<std::mutex> hold(record->lock);
  record->teardown_thread = std::this_thread::get_id();
  record->run_before_teardown = record->ran;
  record->torn_down = true;
  record->changed.notify_all();
}

// Returns false if teardown has not been seen within 10 seconds. The predicate also covers
// spurious wakeups and a notify that came before the wait began.
bool WaitForTeardown(Record& record) {
  std::unique_lock<std::mutex> hold(record.lock);
  return record.changed.wait_for(hold, std::chrono::seconds(10),
                                 [&] { return record.torn_down; });
}

TEST(TaskThreadTest, SetupOnCreatorRunThenTeardownOnTheWorker) {
  Record record;
  auto* thread = new TaskThread(&record, RecordRun, RecordSetup, RecordTeardown);
  {
    std::lock_guard<std::mutex> hold(record.lock);
    EXPECT_EQ(record.setup_thread, std::this_thread::get_id()) << "setup runs in the constructor";
    EXPECT_FALSE(record.ran);
  }
  ASSERT_TRUE(thread->Execute());
  ASSERT_TRUE(WaitForTeardown(record));
  std::lock_guard<std::mutex> hold(record.lock);
  EXPECT_TRUE(record.run_before_teardown);
  EXPECT_NE(record.run_thread, std::this_thread::get_id());
  EXPECT_EQ(record.teardown_thread, record.run_thread);
}

// Null run and setup are accepted; the thread still starts, skips the run, and tears down away
// from the test thread.
TEST(TaskThreadTest, NullRunStartsReturnsAndDestroysItself) {
  Record record;
  auto* thread = new TaskThread(&record, nullptr, nullptr, RecordTeardown);
  ASSERT_TRUE(thread->Execute());
  ASSERT_TRUE(WaitForTeardown(record)) << "the detached thread never destroyed itself";
  std::lock_guard<std::mutex> hold(record.lock);
  EXPECT_FALSE(record.ran);
  EXPECT_NE(record.teardown_thread, std::this_thread::get_id());
}

// Run and teardown registered after construction are used. A setup registered after the
// constructor is never called, so setup_thread keeps its default id.
TEST(TaskThreadTest, RegisteredRunReplacesTheConstructorsOne) {
  Record record;
  auto* with_context = new TaskThread(&record, nullptr, nullptr, nullptr);
  with_context->RegistRunTask(RecordRun);
  with_context->RegistTeardownTask(RecordTeardown);
  with_context->RegistSetupTask(RecordSetup);
  ASSERT_TRUE(with_context->Execute());
  ASSERT_TRUE(WaitForTeardown(record));
  std::lock_guard<std::mutex> hold(record.lock);
  EXPECT_TRUE(record.ran);
  EXPECT_EQ(record.setup_thread, std::thread::id()) << "a late setup must not run";
}

}  // namespace
