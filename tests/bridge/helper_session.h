// Test harness: a helper process started through the launcher, with a client
// connection to it, as a real client would have.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "bridge/linux/launcher.h"
#include "bridge/protocol.h"
#include "common/unique_fd.h"

namespace gf::test {

// Path of an executable built into the build tree's bin folder.
std::string BinaryPath(const std::string& name);

class HelperSession {
 public:
  HelperSession() = default;
  ~HelperSession();  // kills a helper that still runs
  HelperSession(const HelperSession&) = delete;
  HelperSession& operator=(const HelperSession&) = delete;

  // Starts `helper_path` through the launcher, its output into a log file.
  bool Launch(const std::string& helper_path, std::string* error);
  // Connects this process to the helper's socket.
  bool Connect(std::string* error);
  // Connects and sends the launcher's hello.
  bool ConnectAndHello(std::string* error);

  bool SendRaw(std::string_view bytes);
  // Sends each piece with its own send and a pause after it, so that the
  // helper receives them as separate reads.
  bool SendInReads(const std::vector<std::string>& pieces,
                   std::chrono::milliseconds gap = std::chrono::milliseconds(60));
  // The next frame the helper sends, or nothing after `timeout`.
  std::optional<std::string> ReadFrame(std::chrono::milliseconds timeout);
  // Reads frames until one equals `frame`; everything read before it is
  // appended to `before`. False on timeout.
  bool ReadUntilFrame(const std::string& frame, std::chrono::milliseconds timeout,
                      std::vector<std::string>* before = nullptr);
  // Every frame that arrives within `window`.
  std::vector<std::string> DrainFrames(std::chrono::milliseconds window);

  // The helper's exit status (-signal when killed), or nothing after `timeout`.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

  std::string ReadLog() const;
  const std::string& socket_path() const { return helper_.listener.socket_path(); }
  const std::string& folder() const { return helper_.listener.folder(); }
  pid_t pid() const { return helper_.pid; }
  int fd() const { return connection_.get(); }
  void CloseConnection() { connection_.reset(); }

 private:
  std::string scratch_;
  std::string log_path_;
  gf::launcher::UserHelper helper_;
  bool reaped_ = true;
  gf::UniqueFd connection_;
  gf::protocol::FrameStreamAssembler assembler_{gf::protocol::Receiver::kClient};
  std::deque<std::string> frames_;
};

// A fresh private folder for a test's files, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);

}  // namespace gf::test
