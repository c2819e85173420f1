#include "bridge/bridge_server.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bridge/linux/authorization.h"
#include "bridge/linux/peer_credentials.h"
#include "bridge/linux/process_watch.h"
#include "bridge/linux/socket_activation.h"

namespace {

constexpr size_t kReceiveBufferSize = 4096;
// A client that connects and then stalls in its hello must not hold the
// one-client-at-a-time socket forever.
constexpr int kHelloTimeoutSeconds = 10;

void LogLine(const std::string& line) { LogHelperLine(line); }

// Receives exactly `size` bytes. False when the peer closed, failed or timed
// out first: a value that arrives short is never used.
bool ReceiveExactly(int fd, void* buffer, size_t size) {
  ssize_t got;
  do {
    got = recv(fd, buffer, size, MSG_WAITALL);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(size);
}

void SetReceiveTimeout(int fd, int seconds) {
  struct timeval timeout {};
  timeout.tv_sec = seconds;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

// The hello after accept: the right's 32 bytes, the right itself, then the
// client's ids, which must be the kernel's. Returns the peer or nothing.
std::optional<gf::bridge::PeerCredentials> RunHello(int connection) {
  std::string error;
  std::optional<gf::bridge::PeerCredentials> peer =
      gf::bridge::ReadPeerCredentials(connection, &error);
  if (!peer) {
    LogLine(error);
    return std::nullopt;
  }
  SetReceiveTimeout(connection, kHelloTimeoutSeconds);
  unsigned char right_form[gf::protocol::kHelloRightBytes];
  if (!ReceiveExactly(connection, right_form, sizeof right_form)) {
    LogLine("hello: the right's external form arrived short");
    return std::nullopt;
  }
  gf::bridge::AuthorizationResult right =
      gf::bridge::CheckReadRight(*peer, gf::bridge::CurrentAuthorizationPolicy());
  if (!right.granted) {
    LogLine("right " + std::string(gf::protocol::kReadRightAction) + " refused: " + right.reason);
    return std::nullopt;
  }
  uint32_t ids[3];
  for (uint32_t& id : ids) {
    if (!ReceiveExactly(connection, &id, sizeof id)) {
      LogLine("hello: a client id arrived short");
      return std::nullopt;
    }
  }
  if (ids[0] != peer->uid || ids[1] != peer->gid || ids[2] != static_cast<uint32_t>(peer->pid)) {
    LogLine("hello: the client's ids differ from the kernel's");
    return std::nullopt;
  }
  SetReceiveTimeout(connection, 0);
  return peer;
}

}  // namespace

void LogHelperLine(std::string_view line) {
  std::fprintf(stderr, "GleanfieldHelper: %.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

void PushMessage(DhThreadData* data, std::unique_ptr<MessageInfo> message, bool signal) {
  std::lock_guard<std::mutex> lock(data->queue_lock);
  data->queue.push_back(std::move(message));
  if (signal) data->queue_ready.notify_one();
}

void QueueFrame(DhThreadData* data, std::string_view command_name, std::string frame,
                bool signal) {
  auto message = std::make_unique<MessageInfo>();
  message->text = std::string(command_name);
  message->frame = std::move(frame);
  message->owner = data;
  message->type = kMessageToSend;
  PushMessage(data, std::move(message), signal);
}

std::unique_ptr<MessageInfo> PopMessage(DhThreadData* data) {
  std::unique_lock<std::mutex> lock(data->queue_lock);
  data->queue_ready.wait(lock, [data] { return !data->queue.empty(); });
  std::unique_ptr<MessageInfo> message = std::move(data->queue.back());
  data->queue.pop_back();
  return message;
}

void SendFrame(int socket_fd, std::string_view frame) {
  while (!frame.empty()) {
    ssize_t sent = send(socket_fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    frame.remove_prefix(static_cast<size_t>(sent));
  }
}

void HandleMessage(DhThreadData* data, std::unique_ptr<MessageInfo> message) {
  if (message->type == kMessageReceived) {
    RunTextCommands(data, message->text);
  } else {
    SendFrame(data->socket, message->frame);
  }
}

void DoTask(DhThreadData* data) {
  for (;;) HandleMessage(data, PopMessage(data));
}

void RunReceiveLoop(DhThreadData* data) {
  gf::protocol::FrameStreamAssembler assembler(gf::protocol::Receiver::kDaemon);
  char buffer[kReceiveBufferSize];
  for (;;) {
    ssize_t got = recv(data->socket, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    gf::protocol::FrameStreamAssembler::Result result =
        assembler.Feed(std::string_view(buffer, static_cast<size_t>(got)));
    if (result.dropped_oversize) {
      LogLine("a received text grew past " + std::to_string(gf::protocol::kMaxTextSize) +
              " bytes and was dropped");
    }
    if (!result.text) continue;
    auto message = std::make_unique<MessageInfo>();
    message->text = std::move(*result.text);
    message->owner = data;
    message->type = kMessageReceived;
    PushMessage(data, std::move(message), true);
  }
  // The client closed its end (or the socket failed): nothing more can
  // arrive. Reading on would spin; the client watch ends the process.
  data->client_gone.store(true);
  for (;;) pause();
}

void MonitorProcess(DhThreadData* data, pid_t pid) {
  gf::bridge::WaitForProcessExit(pid);
  data->client_gone.store(true);
  // A copy in progress sees the flag at its next read and removes its file.
  std::lock_guard<std::mutex> no_copy_running(data->copy_lock);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

int RunHelperDaemon(CardGleanfieldService* service) {
  std::string error;
  std::vector<int> listeners = gf::bridge::CheckInListeners(&error);
  if (listeners.empty()) {
    LogLine("check-in failed: " + error);
    return 255;
  }
  gf::UniqueFd event_queue = gf::bridge::ListenToLaunchdSockets(listeners, &error);
  if (!event_queue) {
    LogLine(error);
    return 255;
  }
  gf::UniqueFd connection = gf::bridge::AcceptOneConnection(event_queue.get(), &error);
  if (!connection) {
    LogLine(error);
    return 255;
  }
  std::optional<gf::bridge::PeerCredentials> peer = RunHello(connection.get());
  if (!peer || !service) return 255;

  // A send to a client that has gone must not kill the daemon before the
  // client watch ends it cleanly.
  signal(SIGPIPE, SIG_IGN);
  auto* data = new DhThreadData();  // lives until the process ends
  data->service = service;
  data->socket = connection.release();
  data->uid = peer->uid;
  data->gid = peer->gid;
  std::thread(DoTask, data).detach();
  std::thread(MonitorProcess, data, peer->pid).detach();
  RunReceiveLoop(data);
}
