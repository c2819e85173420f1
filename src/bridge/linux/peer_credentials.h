// The kernel's view of the process at the other end of a Unix stream socket.
// These ids, not anything the peer says about itself, decide what the helper
// does on the peer's behalf.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace gf::bridge {

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// SO_PEERCRED of a connected socket, or nothing (with the reason) on failure.
std::optional<PeerCredentials> ReadPeerCredentials(int socket_fd, std::string* error);

}  // namespace gf::bridge
