// Feeds arbitrary bytes to the helper client as if the helper had sent them:
// cut into texts by the stream assembler in read-sized pieces, then handled
// as answers. Afterwards the result tree must still be a well-formed tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/protocol.h"
#include "domain/client_thread.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Every list is linked both ways, every node names its parent, and the
// folder map names exactly the partition's type folders.
void CheckPartition(ZqDir* partition) {
  size_t folders = 0;
  ZqDir* before = nullptr;
  for (ZqDir* folder = partition->first_child; folder; folder = folder->next) {
    Check(folder->parent == partition && folder->prev == before);
    auto found = partition->folders.find(folder->name);
    Check(found != partition->folders.end() && found->second == folder);
    ZqFile* previous = nullptr;
    for (ZqFile* file = folder->first_file; file; file = file->next) {
      Check(file->parent == folder && file->prev == previous);
      Check(file->name.AfterLast('.') == folder->name);
      previous = file;
    }
    Check(folder->last_file == previous && previous != nullptr);
    before = folder;
    ++folders;
  }
  Check(partition->last_child == before);
  Check(partition->folders.size() == folders);
}

void CheckDeviceTree(const ZqDir* root) {
  if (!root) return;
  for (ZqDir* device = root->first_child; device; device = device->next) {
    Check(device->parent == root);
    for (ZqDir* partition = device->first_child; partition; partition = partition->next) {
      Check(partition->parent == device && partition->first_child == nullptr);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // First byte: the size of the reads; second: whether the scan was stopped.
  const size_t read_size = 1 + data[0] % 64;
  gOperateFileStatus = (data[1] & 1) ? 3 : 1;
  std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

  MessageStack stack;
  ClientThreadData client(&stack, -1, nullptr, nullptr);
  RecoveryQueryObject context;
  ZqDir partition;
  partition.path = "/dev/sdb1";
  context.partition = &partition;
  context.pending = 2;
  client.request = &context;

  gf::protocol::FrameStreamAssembler assembler(gf::protocol::Receiver::kClient);
  for (size_t at = 0; at < stream.size(); at += read_size) {
    auto result = assembler.Feed(stream.substr(at, read_size));
    if (!result.text) continue;
    HandleReceivedText(&client, *result.text);
    CheckDeviceTree(context.device_root);
    delete context.device_root;
    context.device_root = nullptr;
  }
  // The whole input as one text, as a single large read would give it.
  HandleReceivedText(&client, stream);
  CheckPartition(&partition);
  CheckDeviceTree(context.device_root);
  delete context.device_root;
  return 0;
}
