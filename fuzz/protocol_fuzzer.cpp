// Bytes from a client, through the daemon's stream assembler, frame cutting
// and dispatcher, into an operation table that does no I/O. The first byte
// picks the read size, so texts arrive cut at every kind of boundary.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/bridge_server.h"

namespace {

// Allocates a named node with its path and, when a parent is given, links it under that parent
// through AppendPodDir; a null parent gives a free-standing root.
sPodDir* NewNode(sPodDir* parent, const char* name, const std::string& path) {
  auto* node = new sPodDir();
  node->name = name;
  node->path = path;
  if (parent) AppendPodDir(parent, node);
  return node;
}

// Gives the device listing as a fixed tree, built anew on each call without touching any device: a
// root holding one disk with two partitions.
sPodDir* FuzzGetDeviceList(CardGleanfieldService*, int) {
  sPodDir* root = NewNode(nullptr, "root", "");
  sPodDir* disk = NewNode(root, "disk", "/dev/fz");
  NewNode(disk, "a", "/dev/fz1");
  NewNode(disk, "b", "/dev/fz2");
  return root;
}

// Adds the requested path as a device with one partition of the same path under the given root,
// without opening anything, and returns the device node.
sPodDir* FuzzAddDeviceAndPartition(sPodDir* root, const std::string& path) {
  sPodDir* device = NewNode(root, "image", path);
  NewNode(device, "image", path);
  return device;
}

void FuzzFreeDeviceList(sPodDir* root) { delete root; }
void FuzzFreeSubPodDir(sPodDir* node) { ReleasePodDirContents(node); }

// Lists four 512-byte JPEG entries at offsets 512 to 2048 under a new jpg folder; a kScanStop
// answer to either callback ends the search at once.
int FuzzSearch(CardGleanfieldService*, sPodDir* partition, int, ScanProgressCallback callback,
               void* user_data) {
  sPodDir* folder = NewNode(partition, "jpg", "");
  for (uint64_t step = 1; step <= 4; ++step) {
    auto* file = new sPodFile();
    file->name = std::to_string(step) + ".jpg";
    file->offset = step * 512;
    file->size = 512;
    file->block_size = 512;
    AppendPodFile(folder, file);
    if (callback(0, file->offset, file, user_data) == kScanStop) return 0;
    // With a total of 4 and positions 1 to 4, the server callback reports 25, 50, 75 and 100
    // percent; the file call's total of 0 yields a file frame only.
    if (callback(4, step, nullptr, user_data) == kScanStop) return 0;
  }
  return 0;
}

// Copies nothing: the single callback call lets a gone client end it with -1; otherwise the target
// path is reported as written.
int FuzzRecoveryFile(CardGleanfieldService*, sPodFile*, const std::string& target, int,
                     ScanProgressCallback callback, void* user_data, CopyTarget,
                     std::string* written) {
  if (callback(1, 0, nullptr, user_data) == kScanStop) return -1;
  if (written) *written = target;
  return 0;
}

CardGleanfieldService* FuzzService() {
  // Built once and shared by every input, holding only these six operations.
  static CardGleanfieldService service = [] {
    CardGleanfieldService s;
    s.ops.GetDeviceList = FuzzGetDeviceList;
    s.ops.AddDeviceAndPartition = FuzzAddDeviceAndPartition;
    s.ops.FreeDeviceList = FuzzFreeDeviceList;
    s.ops.FreeSubPodDir = FuzzFreeSubPodDir;
    s.ops.SearchRecoveryFileList = FuzzSearch;
    s.ops.RecoveryFile = FuzzRecoveryFile;
    return s;
  }();
  return &service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // The first byte sets the read size, 1 to 64 bytes: a first byte of 70 gives 70 % 64 + 1 =
  // 7-byte reads.
  if (size < 1) return 0;
  const size_t read_size = 1 + bytes[0] % 64;
  std::string_view stream(reinterpret_cast<const char*>(bytes + 1), size - 1);

  DhThreadData data;
  data.service = FuzzService();
  data.uid = geteuid();  // the identity switch is then a no-op
  data.gid = getegid();
  gf::protocol::FrameStreamAssembler assembler(gf::protocol::Receiver::kDaemon, 1 << 16);
  for (size_t at = 0; at < stream.size(); at += read_size) {
    auto result = assembler.Feed(stream.substr(at, read_size));
    if (result.text) RunTextCommands(&data, *result.text);
  }
  // A scan started by a FindRecoveryDirList frame may still be running; it is stopped and joined
  // before the catalogue, which holds its partition, is released.
  StopAndJoinScan(&data);
  if (data.device_list) ReleaseCatalogue(&data);
  return 0;
}
