/*
 * Merges reports of the same bytes into one planned file and totals the room a batch will need.
 * OneFilePerByteRange keys files by offset and size and keeps the most specific type per key.
 * CheckFreeSpace rounds each file up to the file system's block and adds a reserve.
 */
#include "common/recovery_plan.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace gf {
namespace {

// Types that only say what container a file uses; a type that says what
// the file is wins over them when both found the same bytes.
const std::set<std::string> kContainerTypes = {"rif", "ole", "zip"};
// The container type that also reports a file of a specific type, under the
// specific type's extension: the two reports of such a file are identical.
const std::map<std::string, std::string> kContainerOf = {
    {"avi", "rif"}, {"wav", "rif"}, {"doc", "ole"}, {"xls", "ole"}, {"ppt", "ole"},
    {"sxw", "zip"}, {"sxc", "zip"}, {"sxi", "zip"},
};

bool IsContainerType(const std::string& type) { return kContainerTypes.count(type) > 0; }

void AddType(std::vector<std::string>* types, const std::string& type) {
  // Keeps first-seen order and skips a type that is already listed.
  if (std::find(types->begin(), types->end(), type) == types->end()) types->push_back(type);
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  // Stops at the largest value instead of wrapping, so an oversized total still reads as not
  // fitting.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

std::vector<PlannedFile> OneFilePerByteRange(const std::vector<PlannedFile>& files) {
  std::vector<PlannedFile> kept;
  // Maps each (offset, size) to its index in kept, so the first file with a range fixes that
  // range's position.
  std::map<std::pair<uint64_t, uint64_t>, size_t> by_range;
  for (const PlannedFile& file : files) {
    auto [at, inserted] = by_range.emplace(std::make_pair(file.offset, file.size), kept.size());
    if (inserted) {
      kept.push_back(file);
      continue;
    }
    PlannedFile& first = kept[at->second];
    // Two reports of one specific type for the same bytes mean one came from the container scan,
    // so the container type is recorded.
    if (file.type == first.type) {
      auto container = kContainerOf.find(file.type);
      if (container != kContainerOf.end()) AddType(&first.also_types, container->second);
    } else if (IsContainerType(first.type) && !IsContainerType(file.type)) {
      // A specific type replaces a container in the same slot and inherits its also_types plus the
      // container. For example, rif then avi at offset 0, size 100 give one avi with also_types
      // {rif}.
      PlannedFile specific = file;
      specific.also_types = first.also_types;
      AddType(&specific.also_types, first.type);
      first = std::move(specific);
    } else {
      AddType(&first.also_types, file.type);
    }
  }
  return kept;
}

// For 10 files this is 16384 + 20480 = 36864 bytes.
uint64_t ReportReserveBytes(size_t files) { return 16384 + 2048 * static_cast<uint64_t>(files); }

std::optional<FolderSpace> StatFolderSpace(const std::string& folder) {
  struct statvfs info;
  if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  FolderSpace space;
  space.block = info.f_frsize ? info.f_frsize : 512;
  // f_bavail counts blocks free to unprivileged users, in units of f_frsize.
  space.available = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return space;
}

std::optional<SpaceCheck> CheckFreeSpace(const std::string& folder,
                                         const std::vector<PlannedFile>& files,
                                         uint64_t reserve_bytes, const FolderSpaceProbe& probe) {
  std::optional<FolderSpace> space = probe ? probe(folder) : StatFolderSpace(folder);
  if (!space) return std::nullopt;
  const uint64_t block = space->block ? space->block : 512;
  SpaceCheck check;
  check.available = space->available;
  check.needed = reserve_bytes;
  for (const PlannedFile& file : files) {
    // Rounds up to whole blocks, so 1000 bytes on 4096-byte blocks need 4096 and 0 bytes need
    // none. A product that would overflow counts as the maximum.
    const uint64_t blocks = file.size / block + (file.size % block != 0 ? 1 : 0);
    check.needed = SaturatingAdd(check.needed, blocks > std::numeric_limits<uint64_t>::max() / block
                                                   ? std::numeric_limits<uint64_t>::max()
                                                   : blocks * block);
  }
  return check;
}

}  // namespace gf
