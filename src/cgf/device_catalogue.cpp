// The device catalogue: mounted block-device volumes grouped by disk, and
// image files added by the user.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>

#include "cgf/cgf_info.h"
#include "cgf/linux/mount_table.h"

namespace {

using gf::cgf::BlockDeviceInfo;
using gf::cgf::MountEntry;

// The text after the last "/"; the whole path when it has none, and "/" for
// the root folder.
std::string LastComponent(const std::string& path) {
  if (path == "/") return path;
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsBlockDeviceNode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

std::string FileSystemTypeText(const std::string& fs_type) {
  if (fs_type == "hfsplus") return "HFS+";
  std::string upper = fs_type;
  WyToUpper(upper.data());
  return upper;
}

// Both read streams of a partition; a node that cannot be opened keeps none,
// so a scan finds nothing and a copy is refused.
void OpenPartitionStreams(sPodDir* partition) {
  partition->read_handle.reset(open(partition->path.c_str(), O_RDONLY | O_CLOEXEC));
  partition->copy_handle.reset(open(partition->path.c_str(), O_RDONLY | O_CLOEXEC));
}

sPodDir* FindOrAddDisk(sPodDir* root, std::map<std::string, sPodDir*>* disks,
                       const BlockDeviceInfo& device) {
  auto found = disks->find(device.disk_name);
  if (found != disks->end()) return found->second;
  auto* disk = new sPodDir;
  disk->name = device.disk_name;
  disk->dir = "/dev/";
  disk->path = "/dev/" + device.disk_name;
  disk->is_removable = device.removable ? 1 : 0;
  AppendPodDir(root, disk);
  (*disks)[device.disk_name] = disk;
  return disk;
}

// The node the volume is mounted from; aliases such as /dev/root that are no
// device node get the kernel's name instead.
std::string PartitionPath(const MountEntry& mount, const BlockDeviceInfo& device) {
  return IsBlockDeviceNode(mount.source) ? mount.source : "/dev/" + device.name;
}

std::unique_ptr<sPodDir> NewMountedPartition(const MountEntry& mount, const BlockDeviceInfo& device,
                                             const struct statvfs& volume) {
  auto partition = std::make_unique<sPodDir>();
  partition->path = PartitionPath(mount, device);
  std::string label = gf::cgf::ReadVolumeLabel(partition->path);
  partition->name = label.empty() ? LastComponent(mount.mount_point) : label;
  partition->dir = mount.mount_point;
  uint64_t block_size = volume.f_frsize ? volume.f_frsize : volume.f_bsize;
  partition->block_size = block_size;
  partition->size = block_size * static_cast<uint64_t>(volume.f_blocks);
  partition->free_size = block_size * static_cast<uint64_t>(volume.f_bfree);
  partition->file_type_name = FileSystemTypeText(mount.fs_type);
  partition->is_removable = device.removable ? 1 : 0;
  partition->is_readonly =
      (gf::cgf::HasMountOption(mount.options, "ro") || (volume.f_flag & ST_RDONLY)) ? 1 : 0;
  OpenPartitionStreams(partition.get());
  return partition;
}

// The partition's path is the key it is found by, so a device mounted more
// than once (bind mounts) is listed at its first mount only.
bool AlreadyListed(sPodDir* root, const std::string& path) {
  return FindPartition(root, path) != nullptr;
}

void AddMountedVolume(sPodDir* root, std::map<std::string, sPodDir*>* disks,
                      const std::string& sysfs_root, const MountEntry& mount) {
  std::optional<BlockDeviceInfo> device = gf::cgf::LookUpBlockDevice(sysfs_root, mount);
  if (!device) return;  // network, virtual and pseudo file systems
  if (AlreadyListed(root, PartitionPath(mount, *device))) return;
  struct statvfs volume;
  if (statvfs(mount.mount_point.c_str(), &volume) != 0) return;
  std::unique_ptr<sPodDir> partition = NewMountedPartition(mount, *device, volume);
  AppendPodDir(FindOrAddDisk(root, disks, *device), partition.release());
}

}  // namespace

sPodDir* GetDeviceList(CardGleanfieldService* service, int /*recovery_type*/) {
  std::vector<MountEntry> mounts;
  if (!gf::cgf::ReadMountTable(service->mountinfo_path, &mounts)) {
    perror("GetDeviceList failed");
    return nullptr;
  }
  auto root = std::make_unique<sPodDir>();
  root->name = "root";
  std::map<std::string, sPodDir*> disks;
  for (const MountEntry& mount : mounts) AddMountedVolume(root.get(), &disks, service->sysfs_root, mount);
  service->device_list = root.get();
  return root.release();
}

sPodDir* AddDeviceAndPartition(sPodDir* root, const std::string& path) {
  if (!root || path.empty()) return nullptr;
  // Non-blocking, so that a FIFO does not hang the caller in open().
  gf::UniqueFd read_handle(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!read_handle) return nullptr;
  struct stat st;
  if (fstat(read_handle.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    return nullptr;
  }
  fcntl(read_handle.get(), F_SETFL, fcntl(read_handle.get(), F_GETFL) & ~O_NONBLOCK);
  gf::UniqueFd copy_handle(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  off_t end = lseek(read_handle.get(), 0, SEEK_END);
  if (!copy_handle || end < 0) return nullptr;

  std::string base = LastComponent(path);
  auto* device = new sPodDir;
  device->name = base;
  device->path = path;
  device->is_removable = 1;
  AppendPodDir(root, device);

  auto* partition = new sPodDir;
  partition->name = base;
  partition->path = path;
  partition->dir = path;
  partition->is_removable = 1;
  partition->is_readonly = 1;
  partition->size = static_cast<uint64_t>(end);
  partition->free_size = 0;
  partition->block_size = 512;
  partition->file_type_name = "UNKNOW";
  partition->read_handle = std::move(read_handle);
  partition->copy_handle = std::move(copy_handle);
  AppendPodDir(device, partition);
  return device;
}

void FreeDeviceList(sPodDir* root) { delete root; }  // each node releases its subtree

void ToLU(char* text, int (*mapping)(int)) {
  if (!text) return;
  for (char* c = text; *c; ++c) *c = static_cast<char>(mapping(static_cast<unsigned char>(*c)));
}

void WyToUpper(char* text) { ToLU(text, ::toupper); }
void WyToLower(char* text) { ToLU(text, ::tolower); }
