/*
 * Drives a helper process from a test. Launch creates a temporary log file and starts the helper
 * through the launcher; Connect and ConnectAndHello open the socket connection, the latter also
 * sending the hello; SendRaw and ReadFrame exchange bytes. Incoming bytes pass through assembler_
 * and are cut into frames queued in frames_, so one recv can supply several later ReadFrame calls.
 * WaitForExit reaps the helper and sets reaped_, which the destructor reads to decide whether it
 * still has to kill and reap. ScratchDir owns a temporary folder that is removed with its contents
 * when it is destroyed.
 */
#include "helper_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace gf::test {

using Clock = std::chrono::steady_clock;

std::string BinaryPath(const std::string& name) { return std::string(GF_BINARY_DIR) + "/bin/" + name; }

// A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// mkdtemp fills in the XXXXXX; if it fails, path_ stays empty, and the fixture's SetUp asserts
// against that.
ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/gf-bridge-test-XXXXXX";
  if (mkdtemp(pattern)) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// The connection is closed first so the helper sees its client go. A helper that was never reaped
// is then killed and waited for, so no child process outlives the session.
HelperSession::~HelperSession() {
  connection_.reset();
  if (!reaped_ && helper_.pid > 0) {
    kill(helper_.pid, SIGKILL);
    waitpid(helper_.pid, nullptr, 0);
  }
  if (!log_path_.empty()) unlink(log_path_.c_str());
}

// The temporary file reserves a unique log name; its descriptor is closed at once, because only
// the path goes to the launcher. If the launch fails, log_path_ stays set, so the destructor still
// unlinks the file.
bool HelperSession::Launch(const std::string& helper_path, std::string* error) {
  char pattern[] = "/tmp/gf-helper-log-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd < 0) {
    *error = "mkstemp failed";
    return false;
  }
  close(fd);
  log_path_ = pattern;
  gf::launcher::HelperStart start;
  start.helper_path = helper_path;
  start.log_path = log_path_;
  std::optional<gf::launcher::UserHelper> helper = gf::launcher::LaunchUserHelper(start, error);
  if (!helper) return false;
  helper_ = std::move(*helper);
  reaped_ = false;
  return true;
}

bool HelperSession::Connect(std::string* error) {
  connection_ = gf::launcher::ConnectToHelper(helper_.listener.socket_path(), error);
  return connection_.valid();
}

bool HelperSession::ConnectAndHello(std::string* error) {
  return Connect(error) && gf::launcher::SendHello(connection_.get(), error);
}

// send may take only part of the bytes, so the loop sends the rest. MSG_NOSIGNAL turns a closed
// peer into an error instead of a SIGPIPE that would end the test. A result of 0 or −1 gives
// false.
bool HelperSession::SendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = send(connection_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// The gap follows every piece, the last one included, so each piece tends to reach the helper in a
// read of its own.
bool HelperSession::SendInReads(const std::vector<std::string>& pieces,
                                std::chrono::milliseconds gap) {
  for (const std::string& piece : pieces) {
    if (!SendRaw(piece)) return false;
    std::this_thread::sleep_for(gap);
  }
  return true;
}

// A queued frame is returned without touching the socket. A poll that times out or fails loops
// back and recomputes the time left; a recv of 0 or an error means the connection is gone. Feed
// may hold a partial text, in which case reading goes on.
std::optional<std::string> HelperSession::ReadFrame(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (frames_.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    struct pollfd watch {connection_.get(), POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t got = recv(connection_.get(), buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    auto result = assembler_.Feed(std::string_view(buffer, static_cast<size_t>(got)));
    if (!result.text) continue;
    for (std::string_view frame : gf::protocol::CutIntoFrames(*result.text)) {
      frames_.emplace_back(frame);
    }
  }
  std::string frame = std::move(frames_.front());
  frames_.pop_front();
  return frame;
}

bool HelperSession::ReadUntilFrame(const std::string& frame, std::chrono::milliseconds timeout,
                                   std::vector<std::string>* before) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamping to 0 still lets ReadFrame hand back frames already queued once the deadline has
    // passed.
    std::optional<std::string> next = ReadFrame(std::max(left, std::chrono::milliseconds(0)));
    if (!next) return false;
    if (*next == frame) return true;
    if (before) before->push_back(*next);
  }
}

// Collects every frame that arrives within the window, and returns only when the window has
// passed.
std::vector<std::string> HelperSession::DrainFrames(std::chrono::milliseconds window) {
  std::vector<std::string> frames;
  const Clock::time_point deadline = Clock::now() + window;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return frames;
    std::optional<std::string> next = ReadFrame(left);
    if (next) frames.push_back(std::move(*next));
  }
}

// Polls with WNOHANG every 20 ms. A normal exit returns its status, while death by a signal
// returns the negated signal number, e.g. −9 for SIGKILL.
std::optional<int> HelperSession::WaitForExit(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(helper_.pid, &status, WNOHANG);
    if (done == helper_.pid) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string HelperSession::ReadLog() const { return ReadFile(log_path_); }

}  // namespace gf::test
