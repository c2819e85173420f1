/*
 * Decides whether a folder may receive recovered files by comparing stat device numbers. The
 * folder's file system is checked against a listed partition's mount point, against a scanned
 * block device's own number, and, for an image file, against the file read by the loop device the
 * folder lives on. Each failed check returns its reason, and an empty string means every check
 * that could be made passed.
 */
#include "output_folder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>

namespace gf::cli {
namespace {

// Device and inode together identify a file, whatever path reached it.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file a loop device (or a partition of one) with number `dev` reads.
std::string LoopBackingFile(const std::string& sysfs_root, dev_t dev) {
  // Sysfs names block devices by major:minor; a partition's loop folder sits on its parent device,
  // hence the second path.
  std::string base = sysfs_root + "/dev/block/" + std::to_string(major(dev)) + ":" +
                     std::to_string(minor(dev));
  for (const char* relative : {"/loop/backing_file", "/../loop/backing_file"}) {
    std::ifstream in(base + relative);
    std::string line;
    if (std::getline(in, line) && !line.empty()) return line;
  }
  return "";
}

}  // namespace

std::string CheckOutputFolder(const std::string& dir, const std::string& source,
                              const std::string& source_mount_point,
                              const std::string& sysfs_root) {
  struct stat folder;
  if (stat(dir.c_str(), &folder) != 0) return "output folder " + dir + " does not exist";
  if (!S_ISDIR(folder.st_mode)) return dir + " is not a folder";
  if (dir.find("COMMAND:") != std::string::npos) return "output folder names cannot hold \"COMMAND:\"";
  // The helper writes recovered files with this user's identity.
  if (access(dir.c_str(), W_OK | X_OK) != 0) return "cannot write into the output folder " + dir;
  const std::string on_source = "output folder " + dir + " lies on the scanned device " + source +
                                "; choose a folder on another disk";
  struct stat mounted;
  // A listed partition holds the folder exactly when its mount point shares the folder's st_dev.
  if (!source_mount_point.empty() && stat(source_mount_point.c_str(), &mounted) == 0 &&
      mounted.st_dev == folder.st_dev) {
    return on_source;
  }
  struct stat scanned;
  // A source that cannot be stat'ed allows no further check, so the folder is accepted.
  if (stat(source.c_str(), &scanned) != 0) return "";
  // For a block device, st_rdev is the device itself; a folder on that device carries the same
  // number as its st_dev.
  if (S_ISBLK(scanned.st_mode) && scanned.st_rdev == folder.st_dev) return on_source;
  if (S_ISREG(scanned.st_mode)) {
    // The folder's file system may be a loop device reading the scanned image, so writing there
    // would change the image.
    std::string backing = LoopBackingFile(sysfs_root, folder.st_dev);
    struct stat backing_stat;
    if (!backing.empty() && stat(backing.c_str(), &backing_stat) == 0 &&
        SameFile(backing_stat, scanned)) {
      return on_source;
    }
  }
  return "";
}

}  // namespace gf::cli
