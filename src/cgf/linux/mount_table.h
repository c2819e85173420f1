// Linux adapters of the device catalogue: the mount table (/proc/self/mountinfo),
// block-device facts from sysfs, file-system labels from libblkid and volume
// sizes from statvfs. Paths to the mount table and the sysfs root are
// parameters so that tests can use fixture trees. Thread-compatible: no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gf::cgf {

// One line of mountinfo, with the octal escapes (\040 ...) undone.
struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;         // root of the mount within its file system
  std::string mount_point;
  std::string options;      // per-mount options, e.g. "rw,relatime"
  std::string fs_type;      // e.g. "ext4", "vfat", "hfsplus"
  std::string source;       // e.g. "/dev/sdb1", "server:/export", "tmpfs"
  std::string super_options;
};

// Parses mountinfo text; lines that are not well formed are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// Reads and parses the mount table at `path`. False (errno set) when it
// cannot be read.
bool ReadMountTable(const std::string& path, std::vector<MountEntry>* entries);
// True when `option` is one of the comma-separated `options`.
bool HasMountOption(std::string_view options, std::string_view option);

// What sysfs says about the block device a volume is mounted from.
struct BlockDeviceInfo {
  std::string name;       // kernel name of the mounted device: sdb1, nvme0n1p2, loop3
  std::string disk_name;  // kernel name of its disk: sdb, nvme0n1, loop3 (itself when whole)
  bool removable = false;  // the disk's removable flag
};

// Finds the mounted device in sysfs (by its node's kernel name, else by the
// entry's device number). None when sysfs has no block device for it, which
// is the case of network, virtual and pseudo file systems.
std::optional<BlockDeviceInfo> LookUpBlockDevice(const std::string& sysfs_root,
                                                 const MountEntry& entry);

// The file-system label of the device or image at `path`, "" when it has none
// or cannot be probed.
std::string ReadVolumeLabel(const std::string& path);

// When the block device with number major:minor is a loop device (or one of
// its partitions), the file it is backed by; "" otherwise.
std::string LoopBackingFile(const std::string& sysfs_root, unsigned major, unsigned minor);

}  // namespace gf::cgf
