/*
 * Connects the CLI to a helper and carries framed messages both ways. Open picks an explicit
 * socket, then the installed helper's socket (after polkit grants the read right), else launches a
 * helper as this user, and then sends a hello. Send writes whole frames. ReadMore feeds received
 * bytes to the assembler and queues complete frames; Next hands out queued frames one at a time,
 * and AwaitAnswer waits for the answer to one command. SIGINT and SIGTERM are counted process-wide
 * and reach the poll through a self-pipe; InstallInterruptHandler must run for that pipe to exist.
 */
#include "helper_session.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace gf::cli {
namespace {

// Shared between the signal handler and every session: the interrupt count and the pipe whose read
// end is polled next to the socket.
std::atomic<int> g_interrupts{0};
int g_interrupt_pipe[2] = {-1, -1};

// The second interrupt exits at once with status 130. The first writes one byte to the pipe so a
// blocked poll wakes up.
void OnInterrupt(int) {
  int count = ++g_interrupts;
  if (count >= 2) _exit(130);
  char byte = 1;
  ssize_t ignored = write(g_interrupt_pipe[1], &byte, 1);
  (void)ignored;
}

std::string SelfFolder() {
  char self[PATH_MAX];
  // readlink does not add a terminator, so the length is kept and the path is built from it. The
  // result keeps the trailing slash: /opt/gf/bin/gleanfield-cli gives /opt/gf/bin/.
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1);
}

// A helper next to the CLI wins over the two installed locations. If none is executable, the path
// beside the CLI is still returned so Open's error names it.
std::string DefaultHelperPath() {
  std::string beside = SelfFolder() + "GleanfieldHelper";
  if (access(beside.c_str(), X_OK) == 0) return beside;
  for (const char* installed : {"/usr/libexec/gleanfield/GleanfieldHelper",
                                "/usr/local/libexec/gleanfield/GleanfieldHelper"}) {
    if (access(installed, X_OK) == 0) return installed;
  }
  return beside;
}

// The helper's log in user mode: beside the user's other state, never in a
// shared temporary folder.
std::string DefaultHelperLog() {
  std::string base;
  // Only absolute values are used. Without XDG_STATE_HOME or HOME the log goes to /dev/null, and a
  // failure to create the folder is ignored.
  if (const char* state = getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    base = state;
  } else if (const char* home = getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    return "/dev/null";
  }
  std::error_code ignored;
  std::filesystem::create_directories(base + "/gleanfield", ignored);
  return base + "/gleanfield/helper.log";
}

bool IsSocket(std::string_view path) {
  struct stat st;
  return stat(std::string(path).c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Asks polkit for the helper's right for this process, letting it ask the
// user for credentials; the helper checks the same right when we connect.
bool ObtainReadRight(std::string* error) {
  const char* pkcheck = "/usr/bin/pkcheck";
  if (access(pkcheck, X_OK) != 0) return true;  // the helper decides alone then
  std::string pid = std::to_string(getpid());
  std::string action(gf::protocol::kReadRightAction);
  // pkcheck runs on this process's own pid. An exec failure exits with 127, which counts as not
  // granted like any other non-zero or abnormal end.
  pid_t child = fork();
  if (child < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    execl(pkcheck, pkcheck, "--action-id", action.c_str(), "--process", pid.c_str(),
          "--allow-user-interaction", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *error = "the right " + action + " was not granted";
  return false;
}

}  // namespace

void InstallInterruptHandler() {
  // The pipe is made only once and is non-blocking, so the handler's write never blocks and the
  // drain loop in ReadMore ends. If pipe2 fails, no handler is installed.
  if (g_interrupt_pipe[0] < 0 && pipe2(g_interrupt_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // SIGPIPE is ignored so a write to a closed connection fails with an error instead of ending the
  // program.
  signal(SIGPIPE, SIG_IGN);
}

int InterruptCount() { return g_interrupts.load(); }

std::unique_ptr<HelperSession> HelperSession::Open(const Options& options, ExitStatus* status,
                                                   std::string* error) {
  std::unique_ptr<HelperSession> session(new HelperSession);
  std::string socket_path = options.socket_path;
  bool system_helper = false;
  // An explicit socket path is used as given; the system socket is tried only when none was given
  // and user mode is off.
  if (socket_path.empty() && !options.user_mode &&
      IsSocket(gf::protocol::kSystemSocketPath)) {
    socket_path = std::string(gf::protocol::kSystemSocketPath);
    system_helper = true;
    if (!ObtainReadRight(error)) {
      *status = kExitRightRefused;
      return nullptr;
    }
  }
  if (socket_path.empty()) {
    gf::launcher::HelperStart start;
    start.helper_path = options.helper_path.empty() ? DefaultHelperPath() : options.helper_path;
    start.log_path = options.helper_log.empty() ? DefaultHelperLog() : options.helper_log;
    if (access(start.helper_path.c_str(), X_OK) != 0) {
      *error = "no helper reachable: " + start.helper_path + " cannot be run (" +
               std::strerror(errno) + ")";
      *status = kExitNoHelper;
      return nullptr;
    }
    std::string launch_error;
    session->helper_ = gf::launcher::LaunchUserHelper(start, &launch_error);
    if (!session->helper_) {
      *error = "no helper reachable: " + launch_error;
      *status = kExitNoHelper;
      return nullptr;
    }
    socket_path = session->helper_->listener.socket_path();
  }
  std::string connect_error;
  session->socket_ = gf::launcher::ConnectToHelper(socket_path, &connect_error);
  if (!session->socket_) {
    *error = "no helper reachable at " + socket_path + ": " + connect_error;
    *status = kExitNoHelper;
    return nullptr;
  }
  // Whether the peer is the system helper decides how a rejected hello is reported: refused (4)
  // for the system helper, unreachable (3) otherwise.
  if (!gf::launcher::SendHello(session->socket_.get(), &connect_error)) {
    *error = (system_helper ? "the helper refused this client: " : "no helper reachable: ") +
             connect_error;
    *status = system_helper ? kExitRightRefused : kExitNoHelper;
    return nullptr;
  }
  session->system_helper_ = system_helper;
  return session;
}

HelperSession::~HelperSession() {
  socket_.reset();  // the helper notices its client is gone and ends
  if (helper_ && helper_->pid > 0) {
    // Reap it if it has already ended; otherwise it outlives us briefly.
    int status;
    waitpid(helper_->pid, &status, WNOHANG);
  }
}

// Loops until the whole frame is sent, retrying on EINTR. MSG_NOSIGNAL keeps a closed peer from
// raising SIGPIPE.
bool HelperSession::Send(std::string_view frame, std::string* error) {
  const char* data = frame.data();
  size_t left = frame.size();
  while (left > 0) {
    ssize_t sent = send(socket_.get(), data, left, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {
      *error = std::string("the helper went away: ") + std::strerror(errno);
      return false;
    }
    data += sent;
    left -= static_cast<size_t>(sent);
  }
  return true;
}

// Returns true when the caller should keep waiting and false when result says why to stop. A new
// interrupt is reported only once per session, after draining the pipe. Received bytes go to the
// assembler, and only complete frames are queued.
bool HelperSession::ReadMore(int timeout_ms, WaitResult* result) {
  struct pollfd watch[2] = {{socket_.get(), POLLIN, 0}, {g_interrupt_pipe[0], POLLIN, 0}};
  int ready = poll(watch, g_interrupt_pipe[0] >= 0 ? 2 : 1, timeout_ms);
  if (ready < 0 && errno != EINTR) {
    *result = WaitResult::kClosed;
    return false;
  }
  if (g_interrupts.load() > 0 && !interrupt_reported_) {
    interrupt_reported_ = true;
    char drain[16];
    while (read(g_interrupt_pipe[0], drain, sizeof drain) > 0) {
    }
    *result = WaitResult::kInterrupted;
    return false;
  }
  if (ready <= 0) {
    *result = ready == 0 ? WaitResult::kTimeout : WaitResult::kInterrupted;
    return ready < 0;  // EINTR without a new interrupt: just poll again
  }
  if (!(watch[0].revents & (POLLIN | POLLHUP | POLLERR))) return true;
  char buffer[65536];
  ssize_t got = recv(socket_.get(), buffer, sizeof buffer, 0);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) {
    *result = WaitResult::kClosed;
    return false;
  }
  gf::protocol::FrameStreamAssembler::Result fed =
      assembler_.Feed(std::string_view(buffer, static_cast<size_t>(got)));
  if (fed.text) {
    for (std::string_view frame : gf::protocol::CutIntoFrames(*fed.text)) {
      pending_frames_.emplace_back(frame);
    }
  }
  return true;
}

HelperSession::WaitResult HelperSession::Next(ReceivedFrame* out, int timeout_ms) {
  // With timeout_ms -1, poll gets -1 and waits without limit. Otherwise the time left is
  // recomputed on each pass and clamped to 0, so one deadline covers several reads.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (pending_frames_.empty()) {
    int left = -1;
    if (timeout_ms >= 0) {
      auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      left = remaining.count() > 0 ? static_cast<int>(remaining.count()) : 0;
    }
    WaitResult result = WaitResult::kFrame;
    if (!ReadMore(left, &result)) return result;
    if (result == WaitResult::kTimeout) return result;
  }
  out->text = std::move(pending_frames_.front());
  pending_frames_.pop_front();
  // The frame is recognized from out->text after the move, so it refers to text the caller owns.
  out->frame = gf::protocol::RecognizeFrame(out->text, gf::protocol::kClientRecognitionOrder);
  return WaitResult::kFrame;
}

// Frames for any other command are discarded while waiting. The deadline covers the whole wait,
// not each frame.
std::optional<std::string> HelperSession::AwaitAnswer(gf::protocol::CommandId command,
                                                      int timeout_ms, std::string* error) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    ReceivedFrame received;
    switch (Next(&received, remaining.count() > 0 ? static_cast<int>(remaining.count()) : 0)) {
      case WaitResult::kFrame:
        if (received.frame.command == command) return std::string(received.frame.body);
        break;
      case WaitResult::kInterrupted:
        *error = "interrupted";
        return std::nullopt;
      case WaitResult::kClosed:
        *error = "the helper closed the connection";
        return std::nullopt;
      case WaitResult::kTimeout:
        *error = "the helper did not answer in time";
        return std::nullopt;
    }
  }
}

}  // namespace gf::cli
