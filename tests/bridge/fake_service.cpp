/*
 * Supplies the operation table that the test daemon runs in place of a recovery engine, so every
 * command can be watched without disks. Each operation appends one line to the file named by
 * GF_FAKE_OPS_LOG, and tests read those lines back to see which calls ran and in what order.
 * GetDeviceList builds a fixed tree of one disk with two partitions, optionally after blocking on
 * a FIFO gate, and stores it on the service. AddDeviceAndPartition grafts an image file under a
 * given root. The scan reports progress and found files through the caller's callback and stops as
 * soon as it answers kScanStop, and RecoveryFile writes a short text instead of copied bytes.
 */
#include "fake_service.h"

#include <fcntl.h>
#include <cerrno>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/new_file.h"

namespace gf::test {

namespace {

// The log is opened and closed on every call with O_APPEND, so each line lands at the end even
// while other processes append to the same file. Without GF_FAKE_OPS_LOG, or when the open fails,
// nothing is logged.
void LogOperation(const std::string& line) {
  const char* path = getenv("GF_FAKE_OPS_LOG");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) < 0) {
    // the test will notice the missing line
  }
  close(fd);
}

// Returns the fallback only when the variable is unset; text that holds no number parses as 0, so
// "abc" gives 0 rather than the default.
long EnvNumber(const char* name, long fallback) {
  const char* text = getenv(name);
  return text ? std::strtol(text, nullptr, 10) : fallback;
}

// Holds the calling thread until the test writes a byte or closes its end of the FIFO. An unset
// variable or a failed open lets the call straight through.
void WaitAtGate() {
  const char* gate = getenv("GF_FAKE_GATE");
  if (!gate) return;
  int fd = open(gate, O_RDONLY | O_CLOEXEC);  // blocks until the test opens it
  if (fd < 0) return;
  char byte;
  if (read(fd, &byte, 1) < 0) {
    // an error opens the gate as well
  }
  close(fd);
}

// With a parent, the new node is hung under it through AppendPodDir; with a null parent it is a
// root that the caller must free.
sPodDir* NewNode(sPodDir* parent, const std::string& name, const std::string& path) {
  auto* node = new sPodDir();
  node->name = name;
  node->path = path;
  if (parent) AppendPodDir(parent, node);
  return node;
}

// Every partition gets the same figures: 1048576 bytes, 512-byte blocks, EXT4, and read and copy
// handles that are valid descriptors on /dev/null rather than a real device.
sPodDir* NewPartition(sPodDir* device, const std::string& name, const std::string& path) {
  sPodDir* partition = NewNode(device, name, path);
  partition->size = 1048576;
  partition->block_size = 512;
  partition->file_type_name = "EXT4";
  partition->read_handle.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
  partition->copy_handle.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
  return partition;
}

// The log line is written before the gate, so a test can see that the call began while the gate
// still holds it.
sPodDir* FakeGetDeviceList(CardGleanfieldService* service, int recovery_type) {
  LogOperation("GetDeviceList " + std::to_string(recovery_type));
  WaitAtGate();
  sPodDir* root = NewNode(nullptr, "root", "");
  sPodDir* disk = NewNode(root, "fake0", "/dev/fake0");
  disk->dir = "/dev/";
  NewPartition(disk, "vol1", kFakePartition);
  NewPartition(disk, "vol2", kFakeOtherPartition);
  service->device_list = root;
  return root;
}

// The image is opened before any node is built, so a failed open returns nullptr and leaves the
// tree unchanged. The names come from the last path component: "/tmp/x/card.img" gives "card.img",
// and a path without a slash is used whole, because npos + 1 is 0.
sPodDir* FakeAddDeviceAndPartition(sPodDir* root, const std::string& path) {
  LogOperation("AddDeviceAndPartition " + path);
  // Opened like the real service opens an image: as whoever runs this call.
  gf::UniqueFd image(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!image) return nullptr;
  std::string name = path.substr(path.rfind('/') + 1);
  sPodDir* device = NewNode(root, name, path);
  sPodDir* partition = NewPartition(device, name, path);
  partition->dir = path;
  partition->copy_handle = std::move(image);
  return device;
}

void FakeFreeDeviceList(sPodDir* root) {
  LogOperation("FreeDeviceList");
  delete root;
}

// Only the node's contents are released; the node itself stays where it is in its parent.
void FakeFreeSubPodDir(sPodDir* node) {
  LogOperation("FreeSubPodDir " + node->path);
  ReleasePodDirContents(node);
}

// Calls the callback GF_FAKE_SCAN_STEPS times with a growing position, and
// reports a file every GF_FAKE_FILE_EVERY steps, as the engine would.
int FakeSearchRecoveryFileList(CardGleanfieldService*, sPodDir* partition, int kinds,
                               ScanProgressCallback callback, void* user_data) {
  LogOperation("SearchRecoveryFileList " + partition->path + " " + std::to_string(kinds));
  const long steps = EnvNumber("GF_FAKE_SCAN_STEPS", 100);
  const long step_us = EnvNumber("GF_FAKE_SCAN_STEP_US", 0);
  const long file_every = EnvNumber("GF_FAKE_FILE_EVERY", 0);
  const bool unknown_size = EnvNumber("GF_FAKE_UNKNOWN_SIZE", 0) != 0;
  // With the default 100 steps the total is 51200 bytes; with GF_FAKE_UNKNOWN_SIZE set to a
  // nonzero value every progress call reports a total of 0.
  const uint64_t total = unknown_size ? 0 : static_cast<uint64_t>(steps) * 512;
  // The "jpg" folder is created under the partition on the first found file and reused for every
  // later one.
  sPodDir* folder = nullptr;
  for (long step = 1; step <= steps; ++step) {
    // Each step reports its start, (step − 1) × 512, and then its end, step × 512, so with 100
    // steps the last call reports 51200 of 51200. Whichever call answers kScanStop, the step is
    // logged and the scan returns at once.
    if (callback(total, static_cast<uint64_t>(step - 1) * 512, nullptr, user_data) == kScanStop) {
      LogOperation("search stopped at step " + std::to_string(step));
      return 0;
    }
    // With GF_FAKE_FILE_EVERY=10, files appear at steps 10, 20 and so on, e.g. "10.jpg" at offset
    // 5120. The file is appended to the folder before the callback sees it, and that call passes a
    // total of 0.
    if (file_every > 0 && step % file_every == 0) {
      if (!folder) folder = NewNode(partition, "jpg", "");
      auto* file = new sPodFile();
      file->offset = static_cast<uint64_t>(step) * 512;
      file->size = 512;
      file->block_size = 512;
      file->name = std::to_string(step) + ".jpg";
      AppendPodFile(folder, file);
      if (callback(0, file->offset, file, user_data) == kScanStop) {
        LogOperation("search stopped at step " + std::to_string(step));
        return 0;
      }
    }
    if (callback(total, static_cast<uint64_t>(step) * 512, nullptr, user_data) == kScanStop) {
      LogOperation("search stopped at step " + std::to_string(step));
      return 0;
    }
    // A pause after each step gives a test time to stop the scan partway through.
    if (step_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(step_us));
  }
  // The scan returns 0 whether it completed or was stopped; only the log line tells the two apart.
  LogOperation("search completed");
  return 0;
}

// Writes a small text in place of the found file's bytes; the target is
// opened as a copy would open it (no final symbolic link followed; a new file
// only where the name is free, else "NAME (n).EXT"). A file whose size is
// 999 fails as a copy that cannot be written.
int FakeRecoveryFile(CardGleanfieldService*, sPodFile* file, const std::string& target,
                     int partition_fd, ScanProgressCallback, void*, CopyTarget mode,
                     std::string* written) {
  LogOperation("RecoveryFile " + target + " offset=" + std::to_string(file->offset) +
               " size=" + std::to_string(file->size) +
               " partition_fd=" + (partition_fd >= 0 ? "open" : "none") +
               (mode == CopyTarget::kNewFile ? " new" : " replace"));
  // The path is cleared first, so a failed copy never leaves an earlier path in place.
  if (written) written->clear();
  // The failing size is caught after logging and before the target is touched, so no file is
  // created.
  if (file->size == kFakeFailingCopySize) return 0;
  std::string path = target;
  // O_NOFOLLOW refuses a final symbolic link. kNewFile adds O_EXCL, so a taken name fails with
  // EEXIST; replace mode truncates instead.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  flags |= mode == CopyTarget::kNewFile ? O_EXCL : O_TRUNC;
  int fd = open(path.c_str(), flags, 0644);
  // On EEXIST, numbered names from attempt 2 through 99 are tried in the same folder through
  // NumberedName, until one is free.
  for (int attempt = 2; fd < 0 && errno == EEXIST && attempt < 100; ++attempt) {
    size_t slash = target.rfind('/') + 1;
    path = target.substr(0, slash) + gf::NumberedName(target.substr(slash), attempt);
    fd = open(path.c_str(), flags, 0644);
  }
  // Any other open failure, or all 98 numbered names taken, counts as a failed copy.
  if (fd < 0) return 0;
  std::string text = "offset=" + std::to_string(file->offset) + " size=" + std::to_string(file->size);
  ssize_t count = write(fd, text.data(), text.size());
  close(fd);
  // A short write returns 0 but leaves the partly written file in place.
  if (count != static_cast<ssize_t>(text.size())) return 0;
  // Reports the name actually used, which may be a numbered one.
  if (written) *written = path;
  return 1;
}

int FakeInitDisk(CardGleanfieldService*) { return 1; }
void FakeFreeDisk(CardGleanfieldService*) {}
void FakeFreeRecoveryDirList(CardGleanfieldService*, sPodDir*) {}

}  // namespace

// main installs this table on the service before handing it to RunHelperDaemon.
CardGleanfieldOperations FakeOperations() {
  CardGleanfieldOperations ops;
  ops.InitDisk = FakeInitDisk;
  ops.FreeDisk = FakeFreeDisk;
  ops.GetDeviceList = FakeGetDeviceList;
  ops.AddDeviceAndPartition = FakeAddDeviceAndPartition;
  ops.FreeDeviceList = FakeFreeDeviceList;
  ops.FreeSubPodDir = FakeFreeSubPodDir;
  ops.SearchRecoveryFileList = FakeSearchRecoveryFileList;
  ops.RecoveryFile = FakeRecoveryFile;
  ops.FreeRecoveryDirList = FakeFreeRecoveryDirList;
  return ops;
}

}  // namespace gf::test
