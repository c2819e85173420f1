// User mode: how a client reaches a helper when no service manager runs one.
//
// The launcher makes a listening Unix socket in a folder only the user can
// enter (under $XDG_RUNTIME_DIR, else a fresh private temporary folder) and
// starts the helper executable with that socket handed over by the
// socket-activation protocol, exactly as systemd would (descriptor 3,
// LISTEN_FDS=1, LISTEN_PID = the helper's own pid). It also connects to a
// helper and sends the hello. Shared by the tests, the command-line client
// and the windowed program; no threads, no global state.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "common/unique_fd.h"

namespace gf::launcher {

// A listening socket in its private folder. Removes the socket file and the
// folder when it goes away (the descriptor closes with it).
class PrivateListener {
 public:
  PrivateListener() = default;
  PrivateListener(std::string folder, std::string socket_path, gf::UniqueFd fd);
  ~PrivateListener();
  PrivateListener(PrivateListener&& other) noexcept;
  PrivateListener& operator=(PrivateListener&& other) noexcept;

  const std::string& folder() const { return folder_; }
  const std::string& socket_path() const { return socket_path_; }
  int fd() const { return fd_.get(); }
  // Closes this process's copy of the listening descriptor (a helper that
  // was handed it keeps its own); the socket file stays until destruction.
  void CloseDescriptor() { fd_.reset(); }

 private:
  void Remove();
  std::string folder_;
  std::string socket_path_;
  gf::UniqueFd fd_;
};

std::optional<PrivateListener> CreatePrivateListener(std::string* error);

struct HelperStart {
  std::string helper_path;  // the GleanfieldHelper executable
  std::string log_path;     // the helper's standard output and error; empty: inherited
};

// Starts the helper with `listen_fd` handed over as descriptor 3. Returns the
// helper's pid, or nothing (with the reason).
std::optional<pid_t> StartHelper(const HelperStart& start, int listen_fd, std::string* error);

// A helper started in user mode for one client.
struct UserHelper {
  PrivateListener listener;  // this process's copy of the descriptor is closed
  pid_t pid = -1;
};

// CreatePrivateListener + StartHelper.
std::optional<UserHelper> LaunchUserHelper(const HelperStart& start, std::string* error);

// Connects to the helper's socket. Invalid (with the reason) on failure.
gf::UniqueFd ConnectToHelper(const std::string& socket_path, std::string* error);

// The hello: 32 bytes for the right's external form (its content is not
// trusted by the helper; zeros), then this process's effective user id,
// effective group id and process id, as 4-byte host-order integers.
bool SendHello(int socket_fd, std::string* error);

}  // namespace gf::launcher
