/*
 * Blocks until a given process has ended. It waits on a pidfd when one can be opened, and
 * otherwise probes the process with signal 0 until the probe fails.
 */
#include "bridge/linux/process_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "common/unique_fd.h"

namespace gf::bridge {

namespace {

gf::UniqueFd OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return gf::UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return gf::UniqueFd();
#endif
}

}  // namespace

void WaitForProcessExit(pid_t pid, unsigned probe_seconds) {
  gf::UniqueFd pidfd = OpenPidfd(pid);
  if (pidfd) {
    struct pollfd watch {pidfd.get(), POLLIN, 0};
    for (;;) {
      int ready = poll(&watch, 1, -1);
      if (ready > 0) return;
      if (ready < 0 && errno != EINTR) break;  // fall back to probing
    }
  } else if (errno == ESRCH) {
    return;
  }
  while (kill(pid, 0) == 0 || errno == EPERM) sleep(probe_seconds);
}

}  // namespace gf::bridge
