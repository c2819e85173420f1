// The recovery service object, its operation table and the wrappers the
// daemon's command handlers call.
#include "cgf/cgf_info.h"

#include <cstdlib>

namespace {

// Placeholders: initialisation reports success (1) and release does nothing.
int InitDisk(CardGleanfieldService* /*service*/) { return 1; }
void FreeDisk(CardGleanfieldService* /*service*/) {}

}  // namespace

// Allocated with new and released by FreeCardGleanfieldService; the Bridge wrappers call through
// ops, so the slots set here are what they reach.
CardGleanfieldService* CreateCardGleanfieldService() {
  auto* service = new CardGleanfieldService;
  CardGleanfieldOperations& ops = service->ops;
  ops.InitDisk = InitDisk;
  ops.FreeDisk = FreeDisk;
  ops.GetDeviceList = GetDeviceList;
  ops.AddDeviceAndPartition = AddDeviceAndPartition;
  ops.FreeDeviceList = FreeDeviceList;
  ops.FreeSubPodDir = FreeSubPodDir;
  ops.SearchRecoveryFileList = SearchRecoveryFileList;
  ops.RecoveryFile = RecoveryFile;
  ops.FreeRecoveryDirList = FreeRecoveryDirList;
  return service;
}

void FreeCardGleanfieldService(CardGleanfieldService* service) { delete service; }

CardGleanfieldService* BridgeCreateCardGleanfieldService() { return CreateCardGleanfieldService(); }

void BridgeFreeCardGleanfieldService(CardGleanfieldService* service) {
  FreeCardGleanfieldService(service);
}

std::string BridgeGetDeviceList(CardGleanfieldService* service, const std::string& type_text,
                                sPodDir** root) {
  // Base 10; text that is not a number yields 0, and trailing characters are ignored.
  int recovery_type = static_cast<int>(std::strtol(type_text.c_str(), nullptr, 10));
  sPodDir* list = service->ops.GetDeviceList(service, recovery_type);
  if (!list) {
    // The client still gets a catalogue to add image files to.
    list = new sPodDir;
    // The fallback list is also stored in service->device_list, which BridgeFreeDeviceList clears
    // before freeing.
    list->name = "root";
    service->device_list = list;
  }
  *root = list;
  return ConvertPodDirToJson(list);
}

std::string BridgeAddDeviceAndPartition(CardGleanfieldService* service, sPodDir* root,
                                        const std::string& path) {
  // A null root, or a failed add, yields "{}" rather than a null object.
  sPodDir* device = root ? service->ops.AddDeviceAndPartition(root, path) : nullptr;
  return device ? ConvertPodDirToJson(device) : std::string("{}");
}

void BridgeFreeDeviceList(CardGleanfieldService* service, sPodDir* root) {
  if (!root) return;
  // Cleared first so that the service keeps no pointer to the list being freed.
  if (service->device_list == root) service->device_list = nullptr;
  service->ops.FreeDeviceList(root);
}

int BridgeSearchRecoveryFileList(CardGleanfieldService* service, sPodDir* partition, int kinds,
                                 ScanProgressCallback callback, void* user_data) {
  return service->ops.SearchRecoveryFileList(service, partition, kinds, callback, user_data);
}

int BridgeRecoveryFile(CardGleanfieldService* service, sPodFile* file, const std::string& target,
                       int partition_fd, ScanProgressCallback callback, void* user_data,
                       CopyTarget mode, std::string* written) {
  return service->ops.RecoveryFile(service, file, target, partition_fd, callback, user_data, mode,
                                   written);
}

void BridgeFreeSubPodDir(CardGleanfieldService* service, sPodDir* root, const std::string& path) {
  if (!root) return;
  // When no partition matches `path`, nothing is freed.
  if (sPodDir* partition = FindPartition(root, path)) service->ops.FreeSubPodDir(partition);
}
