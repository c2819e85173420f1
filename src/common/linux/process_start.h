// The start time of a process, in clock ticks since boot, as the kernel
// reports it in /proc/PID/stat. Together with the pid it names one process
// for polkit, so a recycled pid is not mistaken for the one asked about.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace gf {

// Nothing when the process is gone or its stat line cannot be read.
std::optional<uint64_t> ProcessStartTicks(pid_t pid);

}  // namespace gf
