// The Exif date reader on arbitrary bytes, as a carved JPEG may hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/exif_date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > gf::kExifSearchBytes) return 0;
  gf::ReadExifDateTaken(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
