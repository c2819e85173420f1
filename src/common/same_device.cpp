/*
 * Decides whether a folder sits on a scanned block device by comparing device numbers. The
 * folder's st_dev is checked against the device node's st_rdev, then, when the folder's device is
 * a partition, the disk above it is checked, read from sysfs. Both paths are resolved with
 * realpath first.
 */
#include "common/same_device.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace gf {
namespace {

std::string Resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  // Empty when realpath fails, which the caller treats as unresolvable.
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string MajorMinor(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The whole disk a partition belongs to, from the kernel's device tree
// (/sys/dev/block/MAJ:MIN is a partition when it has a "partition" file, and
// its parent folder is the disk). 0 when `device` is not a partition.
dev_t DiskOfPartition(dev_t device) {
  // The sysfs entry is a link whose target ends in the disk's folder and then the partition's. Its
  // parent therefore holds the disk's dev file, such as "8:0" for partition "8:1".
  const std::string node = Resolved("/sys/dev/block/" + MajorMinor(device));
  if (node.empty() || access((node + "/partition").c_str(), F_OK) != 0) return 0;
  std::ifstream dev_file(node.substr(0, node.find_last_of('/')) + "/dev");
  unsigned int disk_major = 0;
  unsigned int disk_minor = 0;
  char colon = 0;
  if (!(dev_file >> disk_major >> colon >> disk_minor) || colon != ':') return 0;
  return makedev(disk_major, disk_minor);
}

}  // namespace

bool FolderIsOnScannedDevice(const std::string& folder, const std::string& scanned_path,
                             std::string* why) {
  const std::string real_folder = Resolved(folder);
  const std::string real_scanned = Resolved(scanned_path);
  if (real_folder.empty() || real_scanned.empty()) return false;
  struct stat folder_info {};
  struct stat scanned_info {};
  if (stat(real_folder.c_str(), &folder_info) != 0 ||
      stat(real_scanned.c_str(), &scanned_info) != 0 || !S_ISBLK(scanned_info.st_mode))
    return false;
  // st_dev names the device that holds the folder, and st_rdev names the device the scanned node
  // stands for.
  if (folder_info.st_dev == scanned_info.st_rdev) {
    if (why) *why = real_folder + " is on " + real_scanned + ", the device being scanned";
    return true;
  }
  const dev_t disk = DiskOfPartition(folder_info.st_dev);
  if (disk != 0 && disk == scanned_info.st_rdev) {
    if (why)
      *why = real_folder + " is on a partition of " + real_scanned + ", the disk being scanned";
    return true;
  }
  return false;
}

}  // namespace gf
