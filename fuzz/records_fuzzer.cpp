// A client's file object: whatever ConvertJsonToPodFile accepts must write
// back to JSON that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cgf/pod_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(bytes), size);
  std::unique_ptr<sPodFile> file = ConvertJsonToPodFile(text);
  if (!file) return 0;
  std::unique_ptr<sPodFile> again = ConvertJsonToPodFile(ConvertPodFileToJson(file.get()));
  if (!again || again->name != file->name || again->dir != file->dir || again->path != file->path ||
      again->offset != file->offset || again->size != file->size ||
      again->block_size != file->block_size) {
    std::abort();
  }
  return 0;
}
