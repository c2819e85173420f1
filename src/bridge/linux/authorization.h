// Decides whether a connecting process holds the helper's right
// "com.tarnwick.GleanfieldHelper.read".
//
// A helper running under the peer's own user id grants it: it can then do
// nothing the user could not do alone. Otherwise polkit decides through
// pkcheck (run by absolute path with an argument vector, never a shell), and
// on a machine without pkcheck only a root peer is granted.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/linux/peer_credentials.h"

namespace gf::bridge {

struct AuthorizationPolicy {
  uid_t helper_uid = 0;                          // the helper's effective user id
  std::string pkcheck_path = "/usr/bin/pkcheck";
};

// The policy of the running process.
AuthorizationPolicy CurrentAuthorizationPolicy();

struct AuthorizationResult {
  bool granted = false;
  std::string reason;  // why, for the log
};

AuthorizationResult CheckReadRight(const PeerCredentials& peer, const AuthorizationPolicy& policy);

}  // namespace gf::bridge
