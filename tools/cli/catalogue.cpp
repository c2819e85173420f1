/*
 * Reads the helper's JSON answers into CatalogueNode trees and FoundFile records with rapidjson,
 * and writes a file object back for a copy request. A missing or wrongly typed member reads as ""
 * or 0; only a bad structure rejects the whole text. The text is parsed iteratively, and descent
 * through nested children is capped at depth 8.
 */
#include "catalogue.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace gf::cli {
namespace {

// The stored length is used, so a string with embedded NUL bytes is kept whole.
std::string StringMember(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsString()) return "";
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

uint64_t NumberMember(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  // IsUint64 rejects negative and fractional numbers, which read as 0.
  if (it == object.MemberEnd() || !it->value.IsUint64()) return 0;
  return it->value.GetUint64();
}

bool HasNumber(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsUint64();
}

// The root is depth 0, so a tree may nest nine levels; anything deeper, or any malformed child,
// fails the whole parse. The flags must be numbers: any non-zero value is true, while a JSON true
// reads as 0 and so as false.
bool ReadNode(const rapidjson::Value& object, CatalogueNode* node, int depth) {
  if (!object.IsObject() || depth > 8) return false;
  node->name = StringMember(object, "name");
  node->dir = StringMember(object, "dir");
  node->path = StringMember(object, "path");
  node->size = NumberMember(object, "size");
  node->free_size = NumberMember(object, "free_size");
  node->block_size = NumberMember(object, "block_size");
  node->file_type_name = StringMember(object, "file_type_name");
  node->is_readonly = NumberMember(object, "is_readonly") != 0;
  node->is_removable = NumberMember(object, "is_removable") != 0;
  auto children = object.FindMember("children_dir");
  // A node without children_dir is a leaf; a children_dir that is not an array is malformed.
  if (children == object.MemberEnd()) return true;
  if (!children->value.IsArray()) return false;
  for (const rapidjson::Value& child : children->value.GetArray()) {
    node->children.emplace_back();
    if (!ReadNode(child, &node->children.back(), depth + 1)) return false;
  }
  return true;
}

// The name must be non-empty, must not start with a dot, must contain no slash and must contain a
// dot. So "123.jpg" passes, while "../x" and "noext" fail, which keeps a recovered file inside its
// type folder with an extension.
bool UsableFileName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('.') != std::string::npos;
}

}  // namespace

// The top level must be an object with a "name" member.
std::optional<CatalogueNode> ParseCatalogueNode(std::string_view json) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (document.HasParseError() || !document.IsObject() || !document.HasMember("name")) {
    return std::nullopt;
  }
  CatalogueNode node;
  if (!ReadNode(document, &node, 0)) return std::nullopt;
  return node;
}

// A device-path match anywhere in the tree is preferred over a mount-point match. So when one
// partition's path equals another's mount point, the first one is returned.
const CatalogueNode* FindListedPartition(const CatalogueNode& root, const std::string& path) {
  for (const CatalogueNode& device : root.children) {
    for (const CatalogueNode& partition : device.children) {
      if (partition.path == path) return &partition;
    }
  }
  // A mount point names the partition mounted there; images have their own
  // path as "dir" and were matched above.
  for (const CatalogueNode& device : root.children) {
    for (const CatalogueNode& partition : device.children) {
      // An empty dir (an unmounted partition) never matches.
      if (!partition.dir.empty() && partition.dir == path) return &partition;
    }
  }
  return nullptr;
}

std::optional<FoundFile> ParseFoundFile(std::string_view json) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (document.HasParseError() || !document.IsObject()) return std::nullopt;
  // offset and size are required numbers; block_size is optional and reads as 0.
  if (!HasNumber(document, "offset") || !HasNumber(document, "size")) return std::nullopt;
  FoundFile file;
  file.name = StringMember(document, "name");
  file.offset = NumberMember(document, "offset");
  file.size = NumberMember(document, "size");
  file.block_size = NumberMember(document, "block_size");
  if (!UsableFileName(file.name)) return std::nullopt;
  return file;
}

std::string TypeOfFoundFile(const FoundFile& file) {
  // The part after the last dot: "12.tar.gz" gives "gz". Names accepted by ParseFoundFile always
  // contain a dot.
  return file.name.substr(file.name.find_last_of('.') + 1);
}

// dir is always written empty, and path carries the copy target.
std::string FoundFileToJson(const FoundFile& file, const std::string& target) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("name");
  writer.String(file.name.c_str(), static_cast<rapidjson::SizeType>(file.name.size()));
  writer.Key("dir");
  writer.String("");
  writer.Key("path");
  writer.String(target.c_str(), static_cast<rapidjson::SizeType>(target.size()));
  writer.Key("offset");
  writer.Uint64(file.offset);
  writer.Key("size");
  writer.Uint64(file.size);
  writer.Key("block_size");
  writer.Uint64(file.block_size);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace gf::cli
