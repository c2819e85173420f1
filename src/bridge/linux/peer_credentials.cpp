/*
 * Asks the kernel, through SO_PEERCRED, for the pid, uid and gid of the process at the other end
 * of a connected socket, and copies them into a PeerCredentials.
 */
#include "bridge/linux/peer_credentials.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace gf::bridge {

std::optional<PeerCredentials> ReadPeerCredentials(int socket_fd, std::string* error) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  // A reply of the wrong length also counts as failure, so a partly filled ucred is never copied.
  if (getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
      length != sizeof cred) {
    if (error) *error = std::string("SO_PEERCRED: ") + std::strerror(errno);
    return std::nullopt;
  }
  PeerCredentials peer;
  peer.pid = cred.pid;
  peer.uid = cred.uid;
  peer.gid = cred.gid;
  return peer;
}

}  // namespace gf::bridge
