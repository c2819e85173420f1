// A recovery service for tests: the daemon's real code with an operation
// table of our own, so that every command can be watched without disks.
//
// Environment (read by the operations when they run):
//   GF_FAKE_OPS_LOG     file that each operation appends one line to
//   GF_FAKE_GATE        FIFO that GetDeviceList reads one byte from first,
//                       so a test can keep the dispatcher busy
//   GF_FAKE_SCAN_STEPS  callback calls a scan makes (default 100)
//   GF_FAKE_SCAN_STEP_US pause between two calls in microseconds (default 0)
//   GF_FAKE_FILE_EVERY  report a found file every N steps (default 0: none)
//   GF_FAKE_UNKNOWN_SIZE 1: the input's size is unknown (total 0)
#pragma once

#include "cgf/cgf_info.h"

namespace gf::test {

// The catalogue GetDeviceList builds: one disk "/dev/fake0" with the
// partitions "/dev/fake0p1" and "/dev/fake0p2".
inline constexpr const char* kFakePartition = "/dev/fake0p1";
inline constexpr const char* kFakeOtherPartition = "/dev/fake0p2";
// A found file of this size fails to copy.
inline constexpr uint64_t kFakeFailingCopySize = 999;

CardGleanfieldOperations FakeOperations();

}  // namespace gf::test
