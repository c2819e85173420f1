#include "bridge/linux/authorization.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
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
  char path_env[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char* envp[] = {path_env, nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *error = argv[0] + ": " + std::strerror(rc);
    return std::nullopt;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = std::string("waitpid: ") + std::strerror(errno);
      return std::nullopt;
    }
  }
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

std::optional<uint64_t> ProcessStartTime(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The command name may hold spaces and parentheses; fields resume after
  // the last ")". The state is field 3, the start time field 22.
  size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return std::nullopt;
  }
  uint64_t start = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    start = start * 10 + static_cast<uint64_t>(c - '0');
  }
  return start;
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
  std::optional<uint64_t> start_time = ProcessStartTime(peer.pid);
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
  result.granted = *status == 0;
  result.reason = "pkcheck exited with status " + std::to_string(*status);
  return result;
}

}  // namespace gf::bridge
