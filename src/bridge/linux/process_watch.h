// Waiting for another process to end, for the helper's client watch.
#pragma once

#include <sys/types.h>

namespace gf::bridge {

// Returns once the process `pid` has ended (an exited process that its parent
// has not reaped yet counts as ended). Uses a pidfd where the kernel has one,
// else probes with signal 0 every `probe_seconds`.
void WaitForProcessExit(pid_t pid, unsigned probe_seconds = 2);

}  // namespace gf::bridge
