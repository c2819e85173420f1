// A fake-service helper started through the launcher, connected and past its
// hello, with its operation log in a scratch folder.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "helper_session.h"

namespace gf::test {

class FakeHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    setenv("GF_FAKE_OPS_LOG", OpsLogPath().c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"GF_FAKE_OPS_LOG", "GF_FAKE_GATE", "GF_FAKE_SCAN_STEPS",
                             "GF_FAKE_SCAN_STEP_US", "GF_FAKE_FILE_EVERY",
                             "GF_FAKE_UNKNOWN_SIZE"}) {
      unsetenv(name);
    }
  }

  // Calls `done` (at least once) until it returns true or `timeout` has
  // passed; true when it did.
  template <typename Done>
  static bool PollUntil(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Launches and connects; call after setting any GF_FAKE_* knob.
  void Start() {
    std::string error;
    ASSERT_TRUE(session_.Launch(BinaryPath("gf_bridge_fake_helper"), &error)) << error;
    ASSERT_TRUE(session_.ConnectAndHello(&error)) << error;
  }

  std::string OpsLogPath() const { return scratch_.path() + "/ops.log"; }
  std::vector<std::string> Operations() const {
    std::vector<std::string> lines;
    std::string text = ReadFile(OpsLogPath());
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  // The operation log once it holds at least `count` lines, or as it is after
  // five seconds; for texts that a round trip might overtake.
  std::vector<std::string> WaitForOperations(size_t count) const {
    std::vector<std::string> lines;
    PollUntil([&] { return (lines = Operations()).size() >= count; }, std::chrono::seconds(5));
    return lines;
  }

  size_t CountInLog(const std::string& needle) const {
    std::string log = session_.ReadLog();
    size_t count = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
      ++count;
    }
    return count;
  }

  // Waits up to `timeout` for the log to hold `count` lines with `needle`,
  // and returns how many it holds then. The dispatcher takes the newest text
  // first, so a round trip sent after a text may be answered before that text
  // has run: its log lines are waited for instead.
  size_t WaitForCountInLog(const std::string& needle, size_t count,
                           std::chrono::milliseconds timeout) const {
    size_t seen = 0;
    PollUntil([&] { return (seen = CountInLog(needle)) >= count; }, timeout);
    return seen;
  }

  // Sends a PauseSearch with a fresh sequence number (no scan runs, so it
  // changes nothing else) and returns every frame that arrived before its
  // answer. Everything the dispatcher ran before the control frame has been
  // sent by then, except frames still to be produced by a scan. A text still
  // waiting on the dispatcher's stack when the control frame arrives runs
  // after it (the newest runs first).
  std::vector<std::string> RoundTrip() {
    std::string pause = "COMMAND:PauseSearch:{" + std::to_string(NextSequence()) + "}";
    std::vector<std::string> before;
    EXPECT_TRUE(session_.SendRaw(pause));
    EXPECT_TRUE(session_.ReadUntilFrame("COMMAND:PauseSearch:{}", std::chrono::seconds(5), &before))
        << "no answer to " << pause;
    return before;
  }

  std::string GetDeviceListAnswer() {
    EXPECT_TRUE(session_.SendRaw("COMMAND:GetDeviceList:{}"));
    std::optional<std::string> frame = session_.ReadFrame(std::chrono::seconds(5));
    return frame.value_or("");
  }

  // Control frames share one sequence; every test takes its numbers here.
  int32_t NextSequence() { return ++sequence_; }

  ScratchDir scratch_;
  HelperSession session_;
  int32_t sequence_ = 0;
};

}  // namespace gf::test
