// The width and height a picture file's header claims, read without decoding
// it, so that a preview can refuse a picture too large to decode safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace gf {

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The size in the header of a PNG (IHDR), GIF (logical screen), BMP (core or
// info header; a negative height is a top-down picture) or JPEG (the first
// SOFn frame header) at the start of `bytes`. Nothing when the bytes are none
// of these or the header is cut short. Reads only within [bytes, bytes + size).
std::optional<PictureSize> PictureDimensions(const unsigned char* bytes, size_t size);

// The same for the first bytes of a file; nothing when it cannot be read.
std::optional<PictureSize> PictureFileDimensions(const std::string& path);

// Limits of a preview: no side above 20000 pixels, no more than 40 million
// pixels, and no empty side.
constexpr uint32_t kMaxPictureSide = 20000;
constexpr uint64_t kMaxPicturePixels = 40000000;
bool PictureSizeCanBeDecoded(const PictureSize& size);

}  // namespace gf
