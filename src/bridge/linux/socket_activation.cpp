/*
 * Takes over the listening sockets handed to the process by a service manager, watches them with
 * one epoll instance and accepts connections one at a time. CheckInListeners must run first: it
 * reads and clears the LISTEN_* variables and keeps only descriptors that are listening stream
 * sockets. ListenToLaunchdSockets registers those descriptors in an epoll queue whose entries
 * record their listener. AcceptOneConnection waits on that queue and accepts on whichever listener
 * became ready.
 */
#include "bridge/linux/socket_activation.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace gf::bridge {

namespace {

// The whole text must be a decimal long. A missing variable, trailing characters such as "12x",
// leading spaces or a plus sign all give nothing.
std::optional<long> ReadNumber(const char* text) {
  if (!text) return std::nullopt;
  std::string_view view(text);
  long value = 0;
  auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (ec != std::errc() || end != view.data() + view.size()) return std::nullopt;
  return value;
}

bool IsListeningStreamSocket(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int type = 0, listening = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
  length = sizeof listening;
  return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening;
}

}  // namespace

std::vector<int> CheckInListeners(std::string* error) {
  // Both values are turned into numbers before unsetenv, which may invalidate the strings getenv
  // returned. All three variables are removed even when the checks below fail.
  std::optional<long> pid = ReadNumber(getenv("LISTEN_PID"));
  std::optional<long> count = ReadNumber(getenv("LISTEN_FDS"));
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  std::vector<int> listeners;
  if (!pid || !count) {
    *error = "no socket handed over (LISTEN_PID/LISTEN_FDS missing)";
    return listeners;
  }
  // A child that inherited the variables sees its parent's pid here, so it leaves the descriptors
  // alone.
  if (*pid != getpid()) {
    *error = "the handed-over sockets are meant for another process";
    return listeners;
  }
  if (*count < 1 || *count > 64) {
    *error = "LISTEN_FDS out of range";
    return listeners;
  }
  // With LISTEN_FDS=2 this checks descriptors 3 and 4. Any that is not a listening stream socket
  // is skipped and left open.
  for (int fd = kFirstListenFd; fd < kFirstListenFd + *count; ++fd) {
    if (!IsListeningStreamSocket(fd)) continue;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    listeners.push_back(fd);
  }
  if (listeners.empty()) *error = "no listening stream socket among the handed-over descriptors";
  return listeners;
}

gf::UniqueFd ListenToLaunchdSockets(const std::vector<int>& listeners, std::string* error) {
  gf::UniqueFd queue(epoll_create1(EPOLL_CLOEXEC));
  if (!queue) {
    *error = std::string("epoll_create1: ") + std::strerror(errno);
    return queue;
  }
  for (int fd : listeners) {
    struct epoll_event event {};
    event.events = EPOLLIN;
    // The listener is stored in the event so that AcceptOneConnection knows which socket to accept
    // on.
    event.data.fd = fd;
    epoll_ctl(queue.get(), EPOLL_CTL_ADD, fd, &event);
  }
  return queue;
}

gf::UniqueFd AcceptOneConnection(int event_queue, std::string* error) {
  struct epoll_event event {};
  int ready = 0;
  do {
    ready = epoll_wait(event_queue, &event, 1, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready != 1) {
    *error = std::string("epoll_wait: ") + std::strerror(errno);
    return gf::UniqueFd();
  }
  int connection = -1;
  do {
    connection = accept4(event.data.fd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (connection < 0 && errno == EINTR);
  if (connection < 0) *error = std::string("accept: ") + std::strerror(errno);
  return gf::UniqueFd(connection);
}

}  // namespace gf::bridge
