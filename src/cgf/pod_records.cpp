/*
 * Builds and releases the catalogue tree of sPodDir nodes and sPodFile findings, and converts it
 * to and from JSON. Each node keeps its children and its files in doubly linked sibling lists with
 * first and last pointers. AppendPodDir and AppendPodFile add at the end, and a node's destructor
 * frees everything under it through ReleasePodDirContents. ConvertPodDirToJson writes a node and,
 * recursively through GetBrotherPodDirJsonValue and AddChildrenIfAny, its descendants as
 * "children_dir" arrays. Files are written on their own and read back by ConvertJsonToPodFile,
 * while FindPartition searches only the two levels below the root.
 */
#include "cgf/pod_records.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

using Allocator = rapidjson::Document::AllocatorType;

rapidjson::Value JsonString(const std::string& text, Allocator& allocator) {
  // The text is copied into the allocator with its explicit length, so embedded NUL bytes are
  // kept.
  return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

template <typename Value>
std::string WriteCompact(const Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  // Using GetSize rather than the C string keeps embedded NUL bytes in the output.
  return std::string(buffer.GetString(), buffer.GetSize());
}

void AddChildrenIfAny(rapidjson::Value& object, const sPodDir* dir, Allocator& allocator) {
  // A leaf gets no "children_dir" member at all, rather than an empty array.
  if (!dir->first_child) return;
  rapidjson::Value children(rapidjson::kArrayType);
  // This calls back into AddChildrenIfAny for each sibling, so the recursion goes as deep as the
  // tree.
  GetBrotherPodDirJsonValue(children, dir->first_child, allocator);
  object.AddMember("children_dir", children, allocator);
}

bool ReadString(const rapidjson::Value& object, const char* key, std::string* out) {
  auto it = object.FindMember(key);
  // A missing key or a wrong type makes the whole conversion fail.
  if (it == object.MemberEnd() || !it->value.IsString()) return false;
  out->assign(it->value.GetString(), it->value.GetStringLength());
  return true;
}

bool ReadUint64(const rapidjson::Value& object, const char* key, uint64_t* out) {
  auto it = object.FindMember(key);
  // IsUint64 rejects negative and fractional numbers.
  if (it == object.MemberEnd() || !it->value.IsUint64()) return false;
  *out = it->value.GetUint64();
  return true;
}

}  // namespace

// Deleting a root therefore frees the whole catalogue below it.
sPodDir::~sPodDir() { ReleasePodDirContents(this); }

// The parent takes ownership, and its destructor later deletes the child; the child's own links
// are overwritten.
void AppendPodDir(sPodDir* parent, sPodDir* child) {
  child->parent = parent;
  child->prev = parent->last_child;
  child->next = nullptr;
  if (parent->last_child)
    parent->last_child->next = child;
  else
    parent->first_child = child;
  parent->last_child = child;
}

void AppendPodFile(sPodDir* folder, sPodFile* file) {
  file->parent = folder;
  file->prev = folder->last_file;
  file->next = nullptr;
  if (folder->last_file)
    folder->last_file->next = file;
  else
    folder->first_file = file;
  folder->last_file = file;
}

void ReleasePodDirContents(sPodDir* node) {
  sPodDir* child = node->first_child;
  // The lists are emptied first, so the node is left valid and empty and can stay in use.
  node->first_child = node->last_child = nullptr;
  while (child) {
    // The next pointer is read before the delete frees the child.
    sPodDir* next = child->next;
    delete child;  // its destructor releases the levels below
    child = next;
  }
  sPodFile* file = node->first_file;
  node->first_file = node->last_file = nullptr;
  while (file) {
    sPodFile* next = file->next;
    delete file;
    file = next;
  }
}

void CopyPodDirToJsonObject(rapidjson::Value& object, const sPodDir* dir, Allocator& allocator) {
  object.AddMember("name", JsonString(dir->name, allocator), allocator);
  object.AddMember("dir", JsonString(dir->dir, allocator), allocator);
  object.AddMember("path", JsonString(dir->path, allocator), allocator);
  object.AddMember("free_size", rapidjson::Value(dir->free_size), allocator);
  object.AddMember("size", rapidjson::Value(dir->size), allocator);
  object.AddMember("block_size", rapidjson::Value(dir->block_size), allocator);
  object.AddMember("file_type_name", JsonString(dir->file_type_name, allocator), allocator);
  object.AddMember("is_readonly", rapidjson::Value(dir->is_readonly), allocator);
  object.AddMember("is_removable", rapidjson::Value(dir->is_removable), allocator);
}

void GetBrotherPodDirJsonValue(rapidjson::Value& array, const sPodDir* first, Allocator& allocator) {
  for (const sPodDir* node = first; node; node = node->next) {
    rapidjson::Value object(rapidjson::kObjectType);
    CopyPodDirToJsonObject(object, node, allocator);
    AddChildrenIfAny(object, node, allocator);
    array.PushBack(object, allocator);
  }
}

std::string ConvertPodDirToJson(const sPodDir* dir) {
  rapidjson::Document document(rapidjson::kObjectType);
  auto& allocator = document.GetAllocator();
  // A Document is itself a Value, so the root gets the same members as a nested node.
  CopyPodDirToJsonObject(document, dir, allocator);
  AddChildrenIfAny(document, dir, allocator);
  return WriteCompact(document);
}

std::string ConvertPodFileToJson(const sPodFile* file) {
  rapidjson::Document document(rapidjson::kObjectType);
  auto& allocator = document.GetAllocator();
  document.AddMember("name", JsonString(file->name, allocator), allocator);
  document.AddMember("dir", JsonString(file->dir, allocator), allocator);
  document.AddMember("path", JsonString(file->path, allocator), allocator);
  document.AddMember("offset", rapidjson::Value(file->offset), allocator);
  document.AddMember("size", rapidjson::Value(file->size), allocator);
  document.AddMember("block_size", rapidjson::Value(file->block_size), allocator);
  return WriteCompact(document);
}

std::unique_ptr<sPodFile> ConvertJsonToPodFile(std::string_view text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  if (document.HasParseError() || !document.IsObject()) return nullptr;

  auto file = std::make_unique<sPodFile>();
  uint64_t block_size = 0;
  // All six members are required. If any is missing or mistyped, the result is null and the
  // unique_ptr frees the partly filled file.
  if (!ReadString(document, "name", &file->name) || !ReadString(document, "dir", &file->dir) ||
      !ReadString(document, "path", &file->path) ||
      !ReadUint64(document, "offset", &file->offset) ||
      !ReadUint64(document, "size", &file->size) ||
      !ReadUint64(document, "block_size", &block_size)) {
    return nullptr;
  }
  // Example: a sent value of 4294967808 (2^32 + 512) becomes 512.
  file->block_size = static_cast<uint32_t>(block_size);  // the low 32 bits, as sent
  return file;
}

// Only devices under the root, and partitions under those devices, are compared; the first match
// in list order is returned.
sPodDir* FindPartition(sPodDir* root, std::string_view path) {
  if (!root) return nullptr;
  for (sPodDir* device = root->first_child; device; device = device->next) {
    for (sPodDir* partition = device->first_child; partition; partition = partition->next) {
      if (partition->path == path) return partition;
    }
  }
  return nullptr;
}
