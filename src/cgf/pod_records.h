// The recovery service's records: a four-level tree of sPodDir nodes (root,
// devices, partitions, type folders) with found files (sPodFile) hanging off
// the type folders, plus their JSON form on the wire.
//
// Children and files are intrusive doubly linked lists kept in append order;
// every node owns its children, its files and its open streams, so deleting a
// node releases its whole subtree. An empty text stands for "none".
//
// Thread rules: a tree is built and released by one thread at a time. The scan
// thread appends type folders and files under the partition it scans; other
// threads only read nodes that already existed when the scan started.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "common/unique_fd.h"

struct sPodFile;

struct sPodDir {
  sPodDir* parent = nullptr;
  sPodDir* prev = nullptr;
  sPodDir* next = nullptr;
  sPodDir* first_child = nullptr;
  sPodDir* last_child = nullptr;
  sPodFile* first_file = nullptr;
  sPodFile* last_file = nullptr;
  std::string name;            // display name
  std::string dir;             // mount point, or the folder part of a device path
  std::string path;            // device path; the key partitions are found by
  uint64_t size = 0;
  uint64_t free_size = 0;
  uint64_t block_size = 0;
  std::string file_type_name;  // file-system type text
  int32_t is_removable = 0;
  int32_t is_readonly = 0;
  gf::UniqueFd read_handle;    // partitions only
  gf::UniqueFd copy_handle;    // partitions only: found files are copied from it

  sPodDir() = default;
  ~sPodDir();
  sPodDir(const sPodDir&) = delete;
  sPodDir& operator=(const sPodDir&) = delete;
};

struct sPodFile {
  sPodDir* parent = nullptr;
  sPodFile* prev = nullptr;
  sPodFile* next = nullptr;
  std::string name;   // "%llu.%s": block number and extension
  std::string dir;    // never set by the daemon
  std::string path;   // target of a copy; only in records read from a client
  uint64_t size = 0;
  uint64_t offset = 0;
  uint32_t block_size = 0;
};

// Links `child` (a fresh, unlinked node) as the last child of `parent`.
void AppendPodDir(sPodDir* parent, sPodDir* child);
// Links `file` (a fresh, unlinked record) as the last file of `folder`.
void AppendPodFile(sPodDir* folder, sPodFile* file);
// Releases every child and every file of `node`; the node itself, its texts
// and its streams stay.
void ReleasePodDirContents(sPodDir* node);

// JSON object of `dir` with its subtree of child nodes (never files).
std::string ConvertPodDirToJson(const sPodDir* dir);
// Fills `object` with the nine scalar members of one node.
void CopyPodDirToJsonObject(rapidjson::Value& object, const sPodDir* dir,
                            rapidjson::Document::AllocatorType& allocator);
// Appends one object per node of the sibling chain starting at `first`, each
// with its own "children_dir" member when it has children.
void GetBrotherPodDirJsonValue(rapidjson::Value& array, const sPodDir* first,
                               rapidjson::Document::AllocatorType& allocator);

// JSON object of one found file.
std::string ConvertPodFileToJson(const sPodFile* file);
// A new unlinked record read from a client's file object, or null when the
// text is not an object holding the six members in their types.
std::unique_ptr<sPodFile> ConvertJsonToPodFile(std::string_view text);

// First partition (child of a device of `root`) whose path equals `path`.
sPodDir* FindPartition(sPodDir* root, std::string_view path);
