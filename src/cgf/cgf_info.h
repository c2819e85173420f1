// The recovery service object: the catalogue of devices and partitions the
// user can scan, and the table of operations the daemon's commands reach it
// through. Created once per daemon process; used from the dispatcher thread,
// except SearchRecoveryFileList, which runs on a scan thread.
#pragma once

#include <cstdint>
#include <string>

#include "carving/carving.h"
#include "cgf/pod_records.h"

struct CardGleanfieldService;

// The operation table, in its fixed slot order.
struct CardGleanfieldOperations {
  int (*InitDisk)(CardGleanfieldService* service) = nullptr;
  void (*FreeDisk)(CardGleanfieldService* service) = nullptr;
  void* unused = nullptr;  // a slot that is never set
  // Root of a new catalogue of the mounted volumes, or null when the mount
  // table cannot be read.
  sPodDir* (*GetDeviceList)(CardGleanfieldService* service, int recovery_type) = nullptr;
  // The new image device (already appended to root), or null when the image
  // cannot be opened for reading.
  sPodDir* (*AddDeviceAndPartition)(sPodDir* root, const std::string& path) = nullptr;
  void (*FreeDeviceList)(sPodDir* root) = nullptr;
  void (*FreeSubPodDir)(sPodDir* node) = nullptr;
  int (*SearchRecoveryFileList)(CardGleanfieldService* service, sPodDir* partition, int kinds,
                                ScanProgressCallback callback, void* user_data) = nullptr;
  // Copies file->size bytes at file->offset from `partition_fd` into `target`.
  int (*RecoveryFile)(CardGleanfieldService* service, sPodFile* file, const std::string& target,
                      int partition_fd, ScanProgressCallback callback, void* user_data) = nullptr;
  void (*FreeRecoveryDirList)(CardGleanfieldService* service, sPodDir* node) = nullptr;
};

struct CardGleanfieldService {
  sPodDir* device_list = nullptr;  // root of the most recent GetDeviceList
  CardGleanfieldOperations ops;
};
