// Whether a folder chosen for recovered files lies on the device a scan
// reads: writing there could overwrite the very bytes still to be recovered.
#pragma once

#include <string>

namespace gf {

// True when `folder` lies on the device at `scanned_path`: on that block
// device itself, or on a partition of it when it is a whole disk. Symbolic
// links of both paths are followed. A scanned regular file (a disk image) has
// no folder on it: files written beside an image do not change its bytes.
// False when either path cannot be resolved (the caller then fails on its
// own). When true, *why (if given) says which device holds the folder.
bool FolderIsOnScannedDevice(const std::string& folder, const std::string& scanned_path,
                             std::string* why);

}  // namespace gf
