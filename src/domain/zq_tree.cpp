/*
 * Links, searches and frees the ZqDir/ZqFile trees and builds their nodes from the helper's JSON
 * objects. Two templates hold all list editing: PublishAtEnd for appending and Unlink for
 * removing. Both work on the doubly linked lists formed by a node's prev/next and its parent's
 * first/last pointers, using release stores and acquire loads. LookupDepthFirst walks the folder
 * chains for the two lookups. Both converters read every required member through small typed
 * readers that stop at the first bad one and report it in `why`, and all text crosses the wire
 * through one UTF-8 converter that keeps invalid bytes.
 */
#include "domain/zq_tree.h"

#include <wx/datetime.h>
#include <wx/strconv.h>

namespace {

constexpr auto kPublish = std::memory_order_release;
constexpr auto kObserve = std::memory_order_acquire;

// Appends `node` to the list described by `first`/`last`. The node is
// complete here; the release stores make its fields visible to any thread
// that reaches it through an acquire load of either link.
template <typename Node>
void PublishAtEnd(std::atomic<Node*>& first, std::atomic<Node*>& last, Node* node) {
  // Only one thread appends to a list at a time, so `last` cannot change between this load and the
  // stores below.
  Node* old_last = last.load(kObserve);
  // Relaxed is enough here because the node is not yet reachable; the release stores that link it
  // publish these values as well.
  node->prev.store(old_last, std::memory_order_relaxed);
  node->next.store(nullptr, std::memory_order_relaxed);
  if (old_last)
    old_last->next.store(node, kPublish);
  else
    first.store(node, kPublish);
  // `last` is updated after the forward link, so a reader that sees the new last node can also
  // reach it by walking from `first`.
  last.store(node, kPublish);
}

template <typename Node>
void Unlink(std::atomic<Node*>& first, std::atomic<Node*>& last, Node* node) {
  // The first/last checks below change the list head or tail only when this node really is that
  // end; a node with no neighbours that is not in the list leaves the list as it is.
  Node* before = node->prev.load(kObserve);
  Node* after = node->next.load(kObserve);
  // Removing the only element: both neighbours are null and `first` and `last` both equal the
  // node, so both become null.
  if (before)
    before->next.store(after, kPublish);
  else if (first.load(kObserve) == node)
    first.store(after, kPublish);
  if (after)
    after->prev.store(before, kPublish);
  else if (last.load(kObserve) == node)
    last.store(before, kPublish);
}

template <typename Match>
bool LookupDepthFirst(ZqDir* start, const Match& matches, ZqDir** out) {
  // Recursion depth equals the depth of the folder tree, and the children of a node are searched
  // before its next sibling.
  for (ZqDir* node = start; node; node = node->next.load(kObserve)) {
    if (matches(*node)) {
      *out = node;
      return true;
    }
    if (LookupDepthFirst(node->first_child.load(kObserve), matches, out)) return true;
  }
  return false;
}

// Converted entries are stamped with the day of conversion, not any date the helper sends.
wxString TodayIso() { return wxDateTime::Today().FormatISODate(); }

const wxMBConv& WireConv() {
  // A single converter, built once and shared by both directions, so text read and written back
  // uses the same mapping of invalid bytes.
  static const wxMBConvUTF8 conv(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
  return conv;
}

bool ReadText(const rapidjson::Value& object, const char* key, wxString* out, std::string* why) {
  auto it = object.FindMember(key);
  // Rejects both an absent member and one of another JSON type with the same reason.
  if (it == object.MemberEnd() || !it->value.IsString()) {
    if (why) *why = std::string("member \"") + key + "\" missing or not a string";
    return false;
  }
  *out = WireTextToWx(it->value.GetString(), it->value.GetStringLength());
  return true;
}

bool ReadUint64(const rapidjson::Value& object, const char* key, uint64_t* out, std::string* why) {
  auto it = object.FindMember(key);
  // IsUint64 is false for negative and fractional numbers, so these fail as missing.
  if (it == object.MemberEnd() || !it->value.IsUint64()) {
    if (why) *why = std::string("member \"") + key + "\" missing or not an unsigned number";
    return false;
  }
  *out = it->value.GetUint64();
  return true;
}

bool ReadInt32(const rapidjson::Value& object, const char* key, int32_t* out, std::string* why) {
  auto it = object.FindMember(key);
  // rapidjson's IsInt is true only for integers that fit in 32 bits, so larger values are rejected
  // rather than truncated.
  if (it == object.MemberEnd() || !it->value.IsInt()) {
    if (why) *why = std::string("member \"") + key + "\" missing or not an integer";
    return false;
  }
  *out = it->value.GetInt();
  return true;
}

bool IsObject(const rapidjson::Value& value, std::string* why) {
  if (value.IsObject()) return true;
  if (why) *why = "not a JSON object";
  return false;
}

}  // namespace

wxString WireTextToWx(const char* data, size_t length) {
  if (length == 0) return wxString();
  return wxString(data, WireConv(), length);
}

std::string WxToWireText(const wxString& text) {
  if (text.empty()) return std::string();
  const wxScopedCharBuffer bytes = text.mb_str(WireConv());
  return std::string(bytes.data(), bytes.length());
}

// ---------------------------------------------------------------- ZqFile

void ZqFile::RepairLink() {
  if (parent) Unlink(parent->first_file, parent->last_file, this);
}

// ---------------------------------------------------------------- ZqDir

ZqDir::~ZqDir() {
  // Each child's delete runs this destructor in turn, so the whole subtree is freed recursively.
  DeleteChild();
  // The map does not own its values, and after DeleteChild they point at freed folders.
  folders.clear();
}

void ZqDir::AppendChildZqDir(ZqDir* parent, ZqDir* child) {
  child->parent = parent;
  PublishAtEnd(parent->first_child, parent->last_child, child);
}

void ZqDir::AppendChildZqFile(ZqDir* folder, ZqFile* file) {
  file->parent = folder;
  PublishAtEnd(folder->first_file, folder->last_file, file);
}

bool ZqDir::LookupDirByName(ZqDir* start, const wxString& name, ZqDir** out) {
  return LookupDepthFirst(start, [&](const ZqDir& node) { return node.name == name; }, out);
}

bool ZqDir::LookupDirByPath(ZqDir* start, const wxString& path, ZqDir** out) {
  return LookupDepthFirst(start, [&](const ZqDir& node) { return node.path == path; }, out);
}

void ZqDir::RepairLink() {
  if (parent) Unlink(parent->first_child, parent->last_child, this);
}

void ZqDir::DeleteChild() {
  // The list pointers are reset before any node is freed, so the folder never points at deleted
  // nodes.
  ZqFile* file = first_file.exchange(nullptr, kObserve);
  last_file.store(nullptr, kPublish);
  while (file) {
    // The next link is read before the node it belongs to is deleted.
    ZqFile* following = file->next.load(kObserve);
    delete file;
    file = following;
  }
  ZqDir* child = first_child.exchange(nullptr, kObserve);
  last_child.store(nullptr, kPublish);
  while (child) {
    ZqDir* following = child->next.load(kObserve);
    delete child;  // releases its own subtree
    child = following;
  }
}

// ---------------------------------------------------------------- JSON

std::unique_ptr<ZqDir> ConvertPodDirValueToZqDir(const rapidjson::Value& object, std::string* why) {
  if (!IsObject(object, why)) return nullptr;
  auto node = std::make_unique<ZqDir>();
  wxString type_name;
  // The checks stop at the first failure, so `why` names the first bad member in this order and
  // the node is freed by the unique_ptr.
  if (!ReadText(object, "name", &node->name, why) || !ReadText(object, "dir", &node->dir, why) ||
      !ReadText(object, "path", &node->path, why) ||
      !ReadText(object, "file_type_name", &type_name, why) ||
      !ReadUint64(object, "free_size", &node->free_size, why) ||
      !ReadUint64(object, "size", &node->size, why) ||
      !ReadUint64(object, "block_size", &node->block_size, why) ||
      !ReadInt32(object, "is_removable", &node->is_removable, why)) {
    return nullptr;
  }
  // For example, name "Data" with type "T" gives "Data (T)"; an empty type leaves the name as it
  // is.
  if (!type_name.empty()) node->name += " (" + type_name + ")";
  node->created = node->modified = TodayIso();
  return node;
}

std::unique_ptr<ZqFile> ConvertPodFileValueToZqFile(const rapidjson::Value& object,
                                                    std::string* why) {
  if (!IsObject(object, why)) return nullptr;
  auto file = std::make_unique<ZqFile>();
  // `ticked` keeps its default of 0, which makes the file unticked.
  if (!ReadText(object, "name", &file->name, why) || !ReadText(object, "dir", &file->dir, why) ||
      !ReadText(object, "path", &file->path, why) ||
      !ReadUint64(object, "offset", &file->offset, why) ||
      !ReadUint64(object, "size", &file->size, why) ||
      !ReadUint64(object, "block_size", &file->block_size, why)) {
    return nullptr;
  }
  file->created = file->modified = TodayIso();
  return file;
}
