// What a recovery batch copies, shared by the windowed program and the
// command-line client: one file per byte range found, and whether the files
// fit into the output folder. Plain records, no framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gf {

// A found file a batch may copy to output folder / type / name.
struct PlannedFile {
  std::string type;  // the type folder: the found name's extension
  std::string name;  // the found name, "%llu.%s"
  uint64_t offset = 0;
  uint64_t size = 0;
  // Types under which the same bytes were also found (an AVI is also RIFF).
  std::vector<std::string> also_types;
  size_t source = 0;  // the caller's index of the file, kept through the plan
};

// The same bytes found under two types (an AVI is also RIFF, a Word document
// also a compound document) are one file: it is kept once, under the more
// specific type, with the other types in `also_types`. Order is kept.
std::vector<PlannedFile> OneFilePerByteRange(const std::vector<PlannedFile>& files);

// Room kept free for a report written beside a batch of `files` files.
uint64_t ReportReserveBytes(size_t files);

// The file system of a folder: what this user may still write, and its block.
struct FolderSpace {
  uint64_t available = 0;
  uint64_t block = 512;
};
// Asks the folder's file system; nothing when it cannot be asked.
std::optional<FolderSpace> StatFolderSpace(const std::string& folder);
using FolderSpaceProbe = std::function<std::optional<FolderSpace>(const std::string& folder)>;

struct SpaceCheck {
  uint64_t needed = 0;     // the files' sizes, each rounded up to whole blocks, and the reserve
  uint64_t available = 0;  // free to this user on the folder's file system
  bool fits() const { return needed <= available; }
};
// Nothing when the folder's file system cannot be asked.
std::optional<SpaceCheck> CheckFreeSpace(const std::string& folder,
                                         const std::vector<PlannedFile>& files,
                                         uint64_t reserve_bytes,
                                         const FolderSpaceProbe& probe = StatFolderSpace);

}  // namespace gf
