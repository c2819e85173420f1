// The helper's side of socket activation: the service manager (systemd, or
// the user-mode launcher acting exactly like it) hands over the listening
// sockets as descriptors 3.. with LISTEN_PID and LISTEN_FDS in the
// environment. This is the helper's only way to get a socket.
#pragma once

#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace gf::bridge {

inline constexpr int kFirstListenFd = 3;

// The listening sockets handed to this process, marked close-on-exec; the
// LISTEN_* variables are removed so that no child sees them. Empty (with the
// reason) when nothing usable was handed over.
std::vector<int> CheckInListeners(std::string* error);

// An epoll instance with every listener registered for readability. A
// listener that cannot be registered is left out. Invalid on failure.
gf::UniqueFd ListenToLaunchdSockets(const std::vector<int>& listeners, std::string* error);

// Waits without limit for a listener to become readable and accepts one
// connection on it (close-on-exec). Invalid on failure.
gf::UniqueFd AcceptOneConnection(int event_queue, std::string* error);

}  // namespace gf::bridge
