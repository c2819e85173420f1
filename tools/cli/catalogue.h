// The client's view of the helper's answers: the catalogue of devices and
// partitions, and found files, read from their JSON objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gf::cli {

struct CatalogueNode {
  std::string name;
  std::string dir;
  std::string path;
  uint64_t size = 0;
  uint64_t free_size = 0;
  uint64_t block_size = 0;
  std::string file_type_name;
  bool is_readonly = false;
  bool is_removable = false;
  std::vector<CatalogueNode> children;
};

// A directory object with its "children_dir" subtree; nothing when the text
// is not such an object.
std::optional<CatalogueNode> ParseCatalogueNode(std::string_view json);

// The partition (child of a device of `root`) whose path or mount point is
// `path`; null when none.
const CatalogueNode* FindListedPartition(const CatalogueNode& root, const std::string& path);

struct FoundFile {
  std::string name;  // "%llu.%s"
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t block_size = 0;
  std::string recovered_path;  // where the helper wrote it; "" when not recovered
  // Types under which the same bytes were also found (an AVI is also RIFF).
  std::vector<std::string> also_types;
  std::string sha256;          // of the recovered file, lower-case hex
  std::string not_recovered;   // why it was not recovered, when it was not
};

// A file object of a "file" scan frame; nothing when it is malformed or its
// name could not serve as a file name.
std::optional<FoundFile> ParseFoundFile(std::string_view json);
// The type folder of a found file: its name's extension.
std::string TypeOfFoundFile(const FoundFile& file);
// The file object a client sends to have `file` copied to `target`.
std::string FoundFileToJson(const FoundFile& file, const std::string& target);

}  // namespace gf::cli
