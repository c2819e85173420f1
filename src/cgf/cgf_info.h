// The recovery service object: the catalogue of devices and partitions the
// user can scan, and the table of operations the daemon's commands reach it
// through. Created once per daemon process; used from the dispatcher thread,
// except SearchRecoveryFileList, which runs on a scan thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "carving/carving.h"
#include "cgf/pod_records.h"

struct CardGleanfieldService;

// How a copy treats its target path.
enum class CopyTarget {
  // The target is created or truncated in place (previews, into the
  // program's private folder).
  kReplace,
  // A recovered file: written beside the target under a hidden name and
  // published whole under the target's name, or the first free
  // "NAME (n).EXT"; nothing existing is ever replaced, and an unfinished
  // copy leaves nothing behind.
  kNewFile,
};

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
  // Copies file->size bytes at file->offset from `partition_fd` into `target`
  // (or, for a new file, the free name it took, stored in *written); 1 when
  // complete.
  int (*RecoveryFile)(CardGleanfieldService* service, sPodFile* file, const std::string& target,
                      int partition_fd, ScanProgressCallback callback, void* user_data,
                      CopyTarget mode, std::string* written) = nullptr;
  void (*FreeRecoveryDirList)(CardGleanfieldService* service, sPodDir* node) = nullptr;
};

struct CardGleanfieldService {
  sPodDir* device_list = nullptr;  // root of the most recent GetDeviceList
  CardGleanfieldOperations ops;
  // Where the catalogue reads the machine's state; tests point these at
  // fixture files.
  std::string mountinfo_path = "/proc/self/mountinfo";
  std::string sysfs_root = "/sys";
};

// A service with its operation table filled and no catalogue. The daemon
// creates one per process and never releases it.
CardGleanfieldService* CreateCardGleanfieldService();
// Releases the service object only (not its catalogue).
void FreeCardGleanfieldService(CardGleanfieldService* service);

// --- Device catalogue -------------------------------------------------------

// Root of a new catalogue of the mounted block-device volumes, grouped by
// disk, also stored in service->device_list. Null (with a line on stderr) when
// the mount table cannot be read. `recovery_type` does not change the listing.
sPodDir* GetDeviceList(CardGleanfieldService* service, int recovery_type);
// Appends the image file (or block device) at `path` to `root` as a device
// with one partition. Null, with nothing appended, when it cannot be opened
// for reading or is neither a regular file nor a block device.
sPodDir* AddDeviceAndPartition(sPodDir* root, const std::string& path);
// Releases the whole catalogue under and including `root`.
void FreeDeviceList(sPodDir* root);

// Upper-/lower-case a NUL-terminated text in place, byte by byte with the C
// library's mapping; null or empty texts are left alone.
void ToLU(char* text, int (*mapping)(int));
void WyToUpper(char* text);
void WyToLower(char* text);

// --- Search and recovery driver ---------------------------------------------

// Kinds bit set (1 pictures, 2 media, 4 documents; 0 all) -> the engine's
// comma-separated type list; "" for 0 or when no known bit is set.
std::string KindsToTypeList(int kinds);
// The engine's argument vector for a scan of `path`: six elements with a
// type list, four for kinds 0. Empty when `kinds` selects nothing known.
std::vector<std::string> BuildSearchArguments(int kinds, const std::string& path);

// Runs the engine over `partition` with the chosen kinds; prints the type
// list as "-t: LIST" on stdout. Returns the engine's result (0 when it ran to
// its end or was stopped, kSearchInputUnreadable or kSearchInputGone when its
// input failed, carving.h); -1 without running it when there is no partition
// or the kinds select no type.
int SearchRecoveryFileList(CardGleanfieldService* service, sPodDir* partition, int kinds,
                           ScanProgressCallback callback, void* user_data);
// Copies file->size bytes at file->offset from `partition_fd` in reads of up
// to 1024 bytes, calling `callback(size, remainder, file, user_data)` before
// each read; kScanStop ends the copy. A target on the device being read (its
// folder on that block device, on a loop device backed by that image, or the
// image itself) is refused and logged, as is a call without file, callback or
// partition.
//   kReplace: the target is created or truncated without following a final
//     symbolic link, and must be a regular file; a stopped or short copy
//     leaves what was written so far.
//   kNewFile: see CopyTarget; a stopped, short or unwritable copy leaves no
//     file.
// Returns 1 when every byte was copied (and *written, when given, is the
// path written), 0 otherwise (*written empty).
int RecoveryFile(CardGleanfieldService* service, sPodFile* file, const std::string& target,
                 int partition_fd, ScanProgressCallback callback, void* user_data,
                 CopyTarget mode = CopyTarget::kReplace, std::string* written = nullptr);
// Releases the node's children and files; the node itself stays.
void FreeSubPodDir(sPodDir* node);
// Does nothing; kept for the table's slot.
void FreeRecoveryDirList(CardGleanfieldService* service, sPodDir* node);

// --- Wrappers the daemon's command handlers call ----------------------------
// They run on the dispatcher (the scan wrapper on the scan thread); the daemon
// switches the thread's file-system identity to the client's around them.

CardGleanfieldService* BridgeCreateCardGleanfieldService();
void BridgeFreeCardGleanfieldService(CardGleanfieldService* service);
// Builds a new catalogue (`type_text` is the decimal recovery type), stores
// its root in *root and returns its JSON. When the mount table cannot be read,
// *root is an empty catalogue (a root without devices) so that images can
// still be added.
std::string BridgeGetDeviceList(CardGleanfieldService* service, const std::string& type_text,
                                sPodDir** root);
// JSON of the new image device with its partition, or "{}" when the image
// cannot be added (no catalogue, or it cannot be opened).
std::string BridgeAddDeviceAndPartition(CardGleanfieldService* service, sPodDir* root,
                                        const std::string& path);
// Releases the catalogue; the service forgets it if it was its own.
void BridgeFreeDeviceList(CardGleanfieldService* service, sPodDir* root);
int BridgeSearchRecoveryFileList(CardGleanfieldService* service, sPodDir* partition, int kinds,
                                 ScanProgressCallback callback, void* user_data);
// RecoveryFile through the table. Ownership of the target comes from the
// file-system identity the caller's thread writes with.
int BridgeRecoveryFile(CardGleanfieldService* service, sPodFile* file, const std::string& target,
                       int partition_fd, ScanProgressCallback callback, void* user_data,
                       CopyTarget mode = CopyTarget::kReplace, std::string* written = nullptr);
// Releases the findings of the partition of `root` whose path is `path`;
// nothing when there is none.
void BridgeFreeSubPodDir(CardGleanfieldService* service, sPodDir* root, const std::string& path);
