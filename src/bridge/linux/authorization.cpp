/*
 * Decides whether a peer may use the helper's read right. A peer running as the helper's own
 * effective user is granted at once; without an executable pkcheck only a root peer is granted;
 * otherwise pkcheck is run for the peer's process, and exit status 0 means granted. RunAndWait
 * does the spawning and waiting for that last case, and every path fills in a reason for the log.
 */
#include "bridge/linux/authorization.h"

#include "common/linux/process_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "bridge/protocol.h"

namespace gf::bridge {

namespace {

// Runs `argv` with a fixed environment and no inherited standard input;
// returns its exit status, or nothing when it could not be run or was killed.
std::optional<int> RunAndWait(const std::vector<std::string>& argv, std::string* error) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child sees only this PATH and nothing else from the helper's environment.
  char path_env[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char* envp[] = {path_env, nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 0 is reopened on /dev/null in the child, so the program cannot read the helper's
  // standard input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be an absolute path. It returns the error
  // number rather than setting errno, hence strerror(rc).
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *error = argv[0] + ": " + std::strerror(rc);
    return std::nullopt;
  }
  int status = 0;
  // Only EINTR is retried; any other waitpid failure gives nothing.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = std::string("waitpid: ") + std::strerror(errno);
      return std::nullopt;
    }
  }
  // A child that was killed gives nothing rather than a status, so the caller refuses the right.
  if (!WIFEXITED(status)) {
    *error = argv[0] + " did not exit normally";
    return std::nullopt;
  }
  return WEXITSTATUS(status);
}

}  // namespace

AuthorizationPolicy CurrentAuthorizationPolicy() {
  AuthorizationPolicy policy;
  policy.helper_uid = geteuid();
  return policy;
}

AuthorizationResult CheckReadRight(const PeerCredentials& peer, const AuthorizationPolicy& policy) {
  AuthorizationResult result;
  if (peer.uid == policy.helper_uid) {
    result.granted = true;
    result.reason = "the helper runs as the peer's own user";
    return result;
  }
  if (access(policy.pkcheck_path.c_str(), X_OK) != 0) {
    result.granted = peer.uid == 0;
    result.reason = result.granted ? "no pkcheck; the peer is root"
                                   : "no pkcheck, and the peer is not root";
    return result;
  }
  // The subject names the process by pid, start time and uid. When the start time cannot be read,
  // the process has ended and the right is refused.
  std::optional<uint64_t> start_time = gf::ProcessStartTicks(peer.pid);
  if (!start_time) {
    result.reason = "the peer's process is gone";
    return result;
  }
  std::string subject = std::to_string(peer.pid) + "," + std::to_string(*start_time) + "," +
                        std::to_string(peer.uid);
  std::string error;
  std::optional<int> status =
      RunAndWait({policy.pkcheck_path, "--action-id", std::string(protocol::kReadRightAction),
                  "--process", subject, "--allow-user-interaction"},
                 &error);
  if (!status) {
    result.reason = error;
    return result;
  }
  // Only status 0 grants; any other status refuses and is recorded in the reason.
  result.granted = *status == 0;
  result.reason = "pkcheck exited with status " + std::to_string(*status);
  return result;
}

}  // namespace gf::bridge
