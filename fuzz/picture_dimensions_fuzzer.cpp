// The picture header reader on arbitrary bytes, as a carved picture may hold.
// The bytes are copied into a buffer of exactly their size, so that a read
// past the end is caught by the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/picture_dimensions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  std::optional<gf::PictureSize> found = gf::PictureDimensions(bytes.get(), size);
  // Reading fewer bytes never gives another size: a size comes from complete
  // header bytes only.
  if (found && size > 0) {
    std::optional<gf::PictureSize> shorter = gf::PictureDimensions(bytes.get(), size - 1);
    if (shorter && (shorter->width != found->width || shorter->height != found->height))
      std::abort();
  }
  if (found) gf::PictureSizeCanBeDecoded(*found);
  return 0;
}
