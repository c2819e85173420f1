// A disk image with a partition table, attached with losetup, its one ext4
// partition mounted: a real block device for tests. Needs root and loop
// devices; WhyLoopDevicesAreUnavailable() says when they are missing.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "../common/run_and_read.h"
#include "common/unique_fd.h"
#include "scratch_dir.h"

namespace gf::test {

constexpr uint64_t kImageBytes = 32 * 1024 * 1024;
constexpr uint64_t kPartitionStartSector = 2048;

// An MBR with one Linux partition from sector 2048 to the end.
inline bool WriteImageWithPartitionTable(const std::string& path) {
  gf::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd || ftruncate(fd.get(), kImageBytes) != 0) return false;
  uint8_t mbr[512] = {};
  uint8_t* entry = mbr + 446;
  entry[4] = 0x83;
  uint32_t start = kPartitionStartSector;
  uint32_t count = static_cast<uint32_t>(kImageBytes / 512 - kPartitionStartSector);
  for (int i = 0; i < 4; ++i) {
    entry[8 + i] = static_cast<uint8_t>(start >> (8 * i));
    entry[12 + i] = static_cast<uint8_t>(count >> (8 * i));
  }
  mbr[510] = 0x55;
  mbr[511] = 0xaa;
  return pwrite(fd.get(), mbr, sizeof mbr, 0) == static_cast<ssize_t>(sizeof mbr);
}

inline bool WaitForNode(const std::string& path, int tenths_of_a_second) {
  for (int i = 0; i < tenths_of_a_second; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Attaches, formats and mounts; undoes what it did when it goes away, also
// after a failed assertion.
class MountedLoopImage {
 public:
  explicit MountedLoopImage(const ScratchDir& scratch)
      : image_(scratch / "disk.img"), mount_point_(scratch / "mnt") {}
  ~MountedLoopImage() {
    if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
    if (!loop_.empty()) RunAndRead("losetup -d " + loop_ + " 2>&1");
  }

  // Empty when everything is up; otherwise why it is not.
  std::string SetUp() {
    if (!WriteImageWithPartitionTable(image_)) return "cannot write the image";
    loop_ = RunAndRead("losetup -f --show -P " + image_ + " 2>/dev/null");
    if (loop_.rfind("/dev/loop", 0) != 0) {
      loop_.clear();
      return "losetup could not attach the image";
    }
    // Some kernels leave the partition table to user space (partx, BLKPG).
    if (!WaitForNode(Partition(), 10)) RunAndRead("partx -a " + loop_ + " 2>&1");
    if (!WaitForNode(Partition(), 30)) return Partition() + " did not appear";
    RunAndRead("mkfs.ext4 -q -F -L GFLOOP " + Partition() + " 2>&1");
    std::filesystem::create_directories(mount_point_);
    if (mount(Partition().c_str(), mount_point_.c_str(), "ext4", 0, nullptr) != 0)
      return "mount failed: " + std::string(strerror(errno));
    mounted_ = true;
    return "";
  }

  std::string Disk() const { return loop_; }
  std::string DiskName() const { return loop_.substr(5); }
  std::string Partition() const { return loop_ + "p1"; }
  const std::string& image() const { return image_; }
  const std::string& mount_point() const { return mount_point_; }

 private:
  std::string image_;
  std::string mount_point_;
  std::string loop_;
  bool mounted_ = false;
};

inline std::string WhyLoopDevicesAreUnavailable() {
  if (geteuid() != 0) return "not root";
  if (access("/dev/loop-control", F_OK) != 0) return "no /dev/loop-control";
  if (RunAndRead("command -v losetup").empty()) return "no losetup";
  if (RunAndRead("command -v mkfs.ext4").empty()) return "no mkfs.ext4";
  return "";
}

}  // namespace gf::test
