// The command-line client's readers of the helper's JSON answers on
// arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto root = gf::cli::ParseCatalogueNode(text)) gf::cli::FindListedPartition(*root, "/dev/sdb1");
  if (auto file = gf::cli::ParseFoundFile(text)) gf::cli::FoundFileToJson(*file, "/out/x");
  return 0;
}
