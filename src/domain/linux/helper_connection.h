// Reaching a helper at start-up: the system helper when this machine has a
// service manager and polkit (installing or updating it first when needed,
// then asking for the right), else — or when the system helper cannot be
// reached — a helper started in user mode for this user only. Each step's
// failure goes to the log with the fixed texts the support desk knows.
// No wxWidgets here; runs on the user-interface thread during start-up.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "bridge/linux/launcher.h"
#include "common/unique_fd.h"
#include "domain/linux/helper_service.h"

namespace gf::domain {

struct HelperConnectOptions {
  HelperSystemPaths system;
  std::string system_socket_path;  // empty: the helper's fixed system socket
  std::string version_file;        // the per-user version.txt
  std::string version;             // this program's version
  std::string helper_program;      // GleanfieldHelper for user mode
  std::string user_log_path;       // a user-mode helper's output; empty: inherited
  bool allow_system = true;        // false: user mode only
};

struct HelperLink {
  gf::UniqueFd socket;  // connected, hello sent; invalid when none was reached
  // The user-mode helper's listener (its folder goes away with it).
  std::optional<gf::launcher::UserHelper> user_helper;
  bool user_mode = false;
  // A failure after which the program must end with status 1 (a refused
  // right, or no helper at all).
  bool fatal = false;
};

using HelperLog = std::function<void(const std::string& line)>;

HelperLink ConnectToHelperService(const HelperConnectOptions& options, const HelperLog& log);

}  // namespace gf::domain
