/*
 * Chooses how the program reaches its helper. When system use is allowed and systemd and polkit
 * are present, it installs or updates the system helper as the version rules require, asks polkit
 * for the read right, then connects to the system socket and sends a hello. If the socket cannot
 * be reached, it falls back to starting a helper in user mode. Each failure is logged through the
 * caller's HelperLog, and `fatal` marks the outcomes that leave no helper link.
 */
#include "domain/linux/helper_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/protocol.h"

namespace gf::domain {

namespace {

// kUnreachable leaves user mode as a fallback; kFatal covers a socket that could not be made or a
// hello that could not be written.
enum class SystemOutcome { kConnected, kUnreachable, kFatal };

HelperLink Fatal() {
  HelperLink link;
  link.fatal = true;
  return link;
}

void InstallWhenNeeded(const HelperConnectOptions& options, const HelperLog& log) {
  const bool installed = IsHelperJobInstalled(options.system);
  VersionCheck version = IsDifferentVersion(options.version_file, options.version);
  if (!version.problem.empty()) log("version file: " + version.problem);
  // The per-user record was rewritten above either way; a helper the package
  // manager installed with this program counts as installed in this version.
  if ((installed && !version.different) ||
      IsPackagedHelperOfVersion(options.system, options.version)) {
    log("logcatJob is not empty");
    return;
  }
  // A failed install is only logged; the right is still asked for and the socket still tried,
  // since an older installed helper may answer.
  InstallResult result = InstallSystemHelper(options.system);
  if (!result.installed) log("couldn't install privileged helper: " + result.description);
}

// False (after logging) when the program must end.
bool ObtainReadRight(const HelperConnectOptions& options, const HelperLog& log) {
  // polkit is asked about this very process, identified by its pid.
  RightResult right = AskReadRight(options.system, getpid());
  switch (right.answer) {
    case RightAnswer::kGranted: return true;
    case RightAnswer::kRefused:
      log("You do not have permission to read administrator logs");
      return false;
    case RightAnswer::kError:
      log("Error " + std::to_string(right.status) + " occurred reading the log file");
      return false;
  }
  // Reached only for a value outside the enum; it is treated like a refusal.
  return false;
}

SystemOutcome ConnectSystemSocket(const std::string& path, const HelperLog& log, gf::UniqueFd* out) {
  gf::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    log(std::string("error creating socket: ") + std::strerror(errno));
    return SystemOutcome::kFatal;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating null. A path that does not fit counts as unreachable,
  // so user mode is tried next.
  if (path.size() >= sizeof address.sun_path) {
    log("error connecting to socket: path too long");
    return SystemOutcome::kUnreachable;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int result;
  do {
    result = connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    log(std::string("error connecting to socket: ") + std::strerror(errno));
    return SystemOutcome::kUnreachable;
  }
  std::string error;
  if (!gf::launcher::SendHello(fd.get(), &error)) {
    log("couldn't write to socket: " + error);
    return SystemOutcome::kFatal;
  }
  *out = std::move(fd);
  return SystemOutcome::kConnected;
}

HelperLink ConnectUserMode(const HelperConnectOptions& options, const HelperLog& log) {
  std::string error;
  // Every failure in user mode is fatal, because no further fallback exists.
  std::optional<gf::launcher::UserHelper> helper = gf::launcher::LaunchUserHelper(
      gf::launcher::HelperStart{options.helper_program, options.user_log_path}, &error);
  if (!helper) {
    log("couldn't start the helper in user mode: " + error);
    return Fatal();
  }
  HelperLink link;
  link.socket = gf::launcher::ConnectToHelper(helper->listener.socket_path(), &error);
  if (!link.socket) {
    log("error connecting to socket: " + error);
    return Fatal();
  }
  if (!gf::launcher::SendHello(link.socket.get(), &error)) {
    log("couldn't write to socket: " + error);
    return Fatal();
  }
  log("helper running in user mode (pid " + std::to_string(helper->pid) +
      "): image files and devices this user may read can be scanned");
  link.user_mode = true;
  // Keeping the helper in the link keeps its listener alive for as long as the link.
  link.user_helper = std::move(helper);
  return link;
}

}  // namespace

HelperLink ConnectToHelperService(const HelperConnectOptions& options, const HelperLog& log) {
  if (!options.allow_system) {
    log("system helper not used: starting the helper in user mode");
    return ConnectUserMode(options, log);
  }
  if (!SystemServiceManagerRuns(options.system) || !PolkitAvailable(options.system)) {
    log("no system service manager or polkit on this machine: starting the helper in user mode");
    return ConnectUserMode(options, log);
  }
  InstallWhenNeeded(options, log);
  if (!ObtainReadRight(options, log)) return Fatal();

  // An empty option means the fixed path from the shared protocol header.
  const std::string socket_path = options.system_socket_path.empty()
                                      ? std::string(gf::protocol::kSystemSocketPath)
                                      : options.system_socket_path;
  HelperLink link;
  // Only kUnreachable leaves the switch; the other two outcomes return at once.
  switch (ConnectSystemSocket(socket_path, log, &link.socket)) {
    case SystemOutcome::kConnected: return link;
    case SystemOutcome::kFatal: return Fatal();
    case SystemOutcome::kUnreachable: break;
  }
  log("the system helper cannot be reached: starting the helper in user mode");
  return ConnectUserMode(options, log);
}

}  // namespace gf::domain
