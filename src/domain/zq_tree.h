// The windowed program's mirror of the helper's records: devices and
// partitions from the device list, and under the partition being scanned one
// type folder per extension holding the found files.
//
// Thread rules. The helper client's work thread appends folders and files
// while the user-interface thread walks, ticks and reads the same lists. Every
// list link is an atomic pointer: an appender fills a node completely, then
// publishes it with release stores (first the old last element's `next`, or
// the list's first pointer, then the list's last pointer); a reader that
// follows a link (plain conversion or an acquire load) therefore always sees
// the node's fields as they were when it was linked. Only one thread appends
// to a given list at a time. Unlinking (`RepairLink`) and releasing
// (`DeleteChild`, the destructor) must not run while another thread appends to
// or walks the same list; the pages do both only after a scan has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/document.h>
#include <wx/hashmap.h>
#include <wx/string.h>

class ZqDir;
class ZqFile;

// Type-folder name -> folder, per partition. Exact, case-sensitive keys; does
// not own its values (they are the partition's children). Read and written by
// the work thread while a scan runs; cleared by the scan page after it.
WX_DECLARE_STRING_HASH_MAP(ZqDir*, DirNameZqDirHashMap);

class ZqFile {
 public:
  ZqFile() = default;
  ZqFile(const ZqFile&) = delete;
  ZqFile& operator=(const ZqFile&) = delete;

  // Unlinks this file from its folder's list; its own links stay as they are.
  void RepairLink();

  ZqDir* parent = nullptr;  // set before the file is published, then fixed
  std::atomic<ZqFile*> prev{nullptr};
  std::atomic<ZqFile*> next{nullptr};
  wxString name;      // "%llu.%s": block number and extension
  wxString dir;
  wxString path;      // target of the last copy asked for; empty at first
  uint64_t size = 0;
  uint64_t offset = 0;
  uint64_t block_size = 0;
  wxString created;   // ISO date the entry was made
  wxString modified;
  int32_t ticked = 0;  // 1 when ticked for recovery
};

class ZqDir {
 public:
  ZqDir() = default;
  ~ZqDir();
  ZqDir(const ZqDir&) = delete;
  ZqDir& operator=(const ZqDir&) = delete;

  // Append `child` (filled, unlinked) at the end of `parent`'s child list.
  static void AppendChildZqDir(ZqDir* parent, ZqDir* child);
  // Append `file` (filled, unlinked) at the end of `folder`'s file list.
  static void AppendChildZqFile(ZqDir* folder, ZqFile* file);

  // Depth-first search of the sibling chain that begins at `start` (each node,
  // then its children, then the next sibling) for a node whose name (or path)
  // equals the given text. Stores it in `out` and returns true when found.
  static bool LookupDirByName(ZqDir* start, const wxString& name, ZqDir** out);
  static bool LookupDirByPath(ZqDir* start, const wxString& path, ZqDir** out);

  // Unlinks this folder from its parent's child list; its own links and its
  // subtree stay.
  void RepairLink();
  // Releases every file and every child folder with its subtree. The folder,
  // its texts and its map stay (the map still names the released folders: a
  // caller that uses this on a partition clears `folders` too).
  void DeleteChild();

  ZqDir* parent = nullptr;  // set before the folder is published, then fixed
  std::atomic<ZqDir*> prev{nullptr};
  std::atomic<ZqDir*> next{nullptr};
  std::atomic<ZqDir*> first_child{nullptr};
  std::atomic<ZqDir*> last_child{nullptr};
  std::atomic<ZqFile*> first_file{nullptr};
  std::atomic<ZqFile*> last_file{nullptr};
  wxString name;  // display name
  wxString dir;
  wxString path;  // device path by which the helper knows a partition
  uint64_t size = 0;
  uint64_t free_size = 0;
  uint64_t block_size = 0;
  wxString created;  // ISO date the entry was made
  wxString modified;
  DirNameZqDirHashMap folders;
  int32_t tick_state = 0;  // check state of the folder's tree item
  // The folder's tick as the user last left it: the result browser sets it on
  // every click of this folder's box or of a box above it (true when that
  // ticks, false when it unticks). Read by the work thread when it appends a
  // file: a file found later in a ticked folder arrives ticked, one found in
  // an unticked folder arrives unticked.
  std::atomic<bool> ticked{false};
  int32_t is_removable = 0;
};

// A new node from a directory object of the helper's JSON, or null (with the
// reason in `why`) when the value is not an object holding "name", "dir",
// "path", "file_type_name" as strings, "free_size", "size", "block_size" as
// unsigned 64-bit numbers and "is_removable" as an integer. The display name
// gets " (" + type + ")" when the file-system type text is not empty.
std::unique_ptr<ZqDir> ConvertPodDirValueToZqDir(const rapidjson::Value& object,
                                                 std::string* why = nullptr);

// A new, unticked file from a found-file object, or null (with the reason)
// when it lacks "name", "dir", "path" as strings or "offset", "size",
// "block_size" as unsigned 64-bit numbers.
std::unique_ptr<ZqFile> ConvertPodFileValueToZqFile(const rapidjson::Value& object,
                                                    std::string* why = nullptr);

// Texts on the wire are UTF-8. Bytes that are not valid UTF-8 are carried in
// private-use characters so that a path read from the helper goes back to it
// byte for byte.
wxString WireTextToWx(const char* data, size_t length);
std::string WxToWireText(const wxString& text);
