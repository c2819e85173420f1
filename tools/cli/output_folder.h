// Where recovered files may go: an existing folder that is not on the device
// being scanned (writing there could overwrite the very bytes being
// recovered).
#pragma once

#include <string>

namespace gf::cli {

// Empty when `dir` may receive files recovered from `source` (a block device
// or an image file; `source_mount_point` is where a listed partition is
// mounted, "" for an image); otherwise why not.
std::string CheckOutputFolder(const std::string& dir, const std::string& source,
                              const std::string& source_mount_point,
                              const std::string& sysfs_root = "/sys");

}  // namespace gf::cli
