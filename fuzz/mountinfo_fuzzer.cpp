// The mount table parser on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cgf/linux/mount_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs longer than 65536 bytes are skipped; every shorter one is parsed whole as one mount
  // table text.
  if (size > 1 << 16) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Each parsed entry's option list is searched for "ro", so the option matcher runs on whatever
  // the parser produced.
  for (const gf::cgf::MountEntry& entry : gf::cgf::ParseMountInfo(text)) {
    gf::cgf::HasMountOption(entry.options, "ro");
  }
  return 0;
}
