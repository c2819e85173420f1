// gleanfield-helper-user [--helper PATH]: serves GleanfieldHelper in user
// mode in the foreground, the way systemd would serve its socket: it keeps a
// private listening socket, prints its path, and starts one helper for each
// client that connects (one at a time). Ctrl-C ends it.
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "bridge/linux/launcher.h"

namespace {

// Looks for GleanfieldHelper beside this executable, found through /proc/self/exe. readlink does
// not terminate its result, so the string is built from the returned length. A path without a
// slash gives npos + 1 == 0 and so the bare name.
std::string DefaultHelperPath() {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "GleanfieldHelper";
  std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + "GleanfieldHelper";
}

// A status that is neither an exit nor a killing signal prints nothing.
void ReportEnd(pid_t pid, int status) {
  if (WIFEXITED(status)) {
    std::printf("helper %d ended with status %d\n", pid, WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    std::printf("helper %d ended by signal %d\n", pid, WTERMSIG(status));
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gf::launcher::HelperStart start;
  start.helper_path = DefaultHelperPath();
  // Only "--helper PATH" is accepted. Any other argument, or a trailing "--helper" with no path,
  // prints the usage line and returns 2.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--helper") == 0 && i + 1 < argc) {
      start.helper_path = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--helper PATH]\n", argv[0]);
      return 2;
    }
  }
  if (access(start.helper_path.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "%s: %s\n", start.helper_path.c_str(), std::strerror(errno));
    return 1;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGCHLD);
  // Blocking these signals makes them arrive only as reads on signal_fd, so Ctrl-C no longer kills
  // the launcher directly and is handled in the loop instead.
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  gf::UniqueFd signal_fd(signalfd(-1, &signals, SFD_CLOEXEC));

  std::string error;
  std::optional<gf::launcher::PrivateListener> listener =
      gf::launcher::CreatePrivateListener(&error);
  if (!listener || !signal_fd) {
    std::fprintf(stderr, "gleanfield-helper-user: %s\n", error.c_str());
    return 1;
  }
  std::printf("GleanfieldHelper socket: %s\n", listener->socket_path().c_str());
  std::printf("Waiting for clients; Ctrl-C ends.\n");
  std::fflush(stdout);

  pid_t helper = -1;
  for (;;) {
    struct pollfd watch[2] = {{signal_fd.get(), POLLIN, 0}, {listener->fd(), POLLIN, 0}};
    // While a helper runs, only signal_fd is polled. A second client then waits in the listen
    // backlog until that helper ends and `helper` is reset to -1.
    int count = helper > 0 ? 1 : 2;  // like systemd: the running helper owns the socket
    if (poll(watch, static_cast<nfds_t>(count), -1) < 0) continue;
    if (watch[0].revents & POLLIN) {
      struct signalfd_siginfo info {};
      if (read(signal_fd.get(), &info, sizeof info) != sizeof info) continue;
      if (info.ssi_signo == SIGCHLD) {
        int status = 0;
        pid_t ended;
        // Reaps every ended child without blocking, because several SIGCHLDs can merge into one
        // read. Clearing `helper` makes the next poll watch the listener again.
        while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
          ReportEnd(ended, status);
          if (ended == helper) helper = -1;
        }
        continue;
      }
      // SIGINT or SIGTERM: the running helper gets SIGTERM and is waited for. Returning then
      // destroys `listener`, which removes the socket file and its folder.
      if (helper > 0) {
        kill(helper, SIGTERM);
        int status = 0;
        if (waitpid(helper, &status, 0) == helper) ReportEnd(helper, status);
      }
      return 0;
    }
    if (count == 2 && (watch[1].revents & POLLIN)) {
      // The pending connection is not accepted here. The helper is handed the listening socket and
      // accepts it itself. A failed start ends the launcher with status 1.
      std::optional<pid_t> started = gf::launcher::StartHelper(start, listener->fd(), &error);
      if (!started) {
        std::fprintf(stderr, "gleanfield-helper-user: %s\n", error.c_str());
        return 1;
      }
      helper = *started;
      std::printf("helper %d started for a client\n", helper);
      std::fflush(stdout);
    }
  }
}
