// Feeds arbitrary bytes to the theme description parser in the same
// 1024-byte blocks the loader uses; every stored path must be well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "domain/face_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t stored = 0;
  FaceParser parser([&stored](const std::string& path, const FaceRect&) {
    if (path.empty() || path[0] != '/') std::abort();
    ++stored;
  });
  const char* bytes = reinterpret_cast<const char*>(data);
  size_t offset = 0;
  bool ok = true;
  while (ok && size - offset >= 1024) {
    ok = parser.Feed(bytes + offset, 1024, false);
    offset += 1024;
  }
  if (ok) ok = parser.Feed(bytes + offset, size - offset, true);
  if (!ok) (void)parser.ErrorText(), (void)parser.ErrorLine();
  return 0;
}
