#include "common/picture_dimensions.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace gf {
namespace {

// A bounds-checked view of the header bytes.
class Bytes {
 public:
  Bytes(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  bool Has(size_t offset, size_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  bool StartsWith(const char* magic, size_t count) const {
    return Has(0, count) && std::memcmp(data_, magic, count) == 0;
  }
  bool Matches(size_t offset, const unsigned char* expected, size_t count) const {
    return Has(offset, count) && std::memcmp(data_ + offset, expected, count) == 0;
  }
  uint32_t Byte(size_t offset) const { return data_[offset]; }
  uint32_t Big16(size_t at) const { return Byte(at) << 8 | Byte(at + 1); }
  uint32_t Big32(size_t at) const { return Big16(at) << 16 | Big16(at + 2); }
  uint32_t Little16(size_t at) const { return Byte(at) | Byte(at + 1) << 8; }
  uint32_t Little32(size_t at) const { return Little16(at) | Little16(at + 2) << 16; }

 private:
  const unsigned char* data_;
  size_t size_;
};

std::optional<PictureSize> PngSize(const Bytes& bytes) {
  // Signature, then the IHDR chunk: length, "IHDR", width, height.
  static const unsigned char kIhdr[] = {'I', 'H', 'D', 'R'};
  if (!bytes.Has(0, 24) || !bytes.StartsWith("\x89PNG\r\n\x1a\n", 8) ||
      !bytes.Matches(12, kIhdr, sizeof kIhdr))
    return std::nullopt;
  return PictureSize{bytes.Big32(16), bytes.Big32(20)};
}

std::optional<PictureSize> GifSize(const Bytes& bytes) {
  if (!bytes.Has(0, 10)) return std::nullopt;
  return PictureSize{bytes.Little16(6), bytes.Little16(8)};
}

std::optional<PictureSize> BmpSize(const Bytes& bytes) {
  // File header (14 bytes), then the bitmap header, whose size says its kind.
  if (!bytes.Has(14, 4)) return std::nullopt;
  const uint32_t header_size = bytes.Little32(14);
  if (header_size == 12) {  // the old core header: unsigned 16-bit sides
    if (!bytes.Has(18, 4)) return std::nullopt;
    return PictureSize{bytes.Little16(18), bytes.Little16(20)};
  }
  if (header_size < 40 || !bytes.Has(18, 8)) return std::nullopt;
  const auto width = static_cast<int32_t>(bytes.Little32(18));
  const auto height = static_cast<int32_t>(bytes.Little32(22));
  if (width < 0 || height == INT32_MIN) return std::nullopt;
  return PictureSize{static_cast<uint32_t>(width),
                     static_cast<uint32_t>(height < 0 ? -height : height)};
}

bool IsFrameMarker(uint32_t marker) {
  // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<PictureSize> JpegSize(const Bytes& bytes) {
  size_t at = 2;  // after SOI
  for (;;) {
    // Fill bytes (0xFF) may come before a marker.
    while (bytes.Has(at, 1) && bytes.Byte(at) == 0xFF && bytes.Has(at + 1, 1) &&
           bytes.Byte(at + 1) == 0xFF)
      ++at;
    if (!bytes.Has(at, 2) || bytes.Byte(at) != 0xFF) return std::nullopt;
    const uint32_t marker = bytes.Byte(at + 1);
    at += 2;
    // Markers without a length: TEM and RST0..RST7.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    // The image data or its end before any frame header: no size.
    if (marker == 0xDA || marker == 0xD9 || marker == 0xD8) return std::nullopt;
    if (!bytes.Has(at, 2)) return std::nullopt;
    const uint32_t length = bytes.Big16(at);
    if (length < 2) return std::nullopt;
    if (IsFrameMarker(marker)) {
      // Length, precision, height, width.
      if (length < 7 || !bytes.Has(at, 7)) return std::nullopt;
      return PictureSize{bytes.Big16(at + 5), bytes.Big16(at + 3)};
    }
    at += length;
  }
}

}  // namespace

std::optional<PictureSize> PictureDimensions(const unsigned char* data, size_t size) {
  if (!data) return std::nullopt;
  const Bytes bytes(data, size);
  if (bytes.StartsWith("\x89PNG", 4)) return PngSize(bytes);
  if (bytes.StartsWith("GIF87a", 6) || bytes.StartsWith("GIF89a", 6)) return GifSize(bytes);
  if (bytes.StartsWith("BM", 2)) return BmpSize(bytes);
  if (bytes.StartsWith("\xFF\xD8\xFF", 3)) return JpegSize(bytes);
  return std::nullopt;
}

std::optional<PictureSize> PictureFileDimensions(const std::string& path) {
  // A JPEG's frame header follows its application segments (Exif with a
  // thumbnail, colour profiles), which are a few hundred kilobytes at most.
  constexpr size_t kHeadBytes = 4 * 1024 * 1024;
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::nullopt;
  std::vector<unsigned char> head(kHeadBytes);
  const size_t got = std::fread(head.data(), 1, head.size(), file.get());
  return PictureDimensions(head.data(), got);
}

bool PictureSizeCanBeDecoded(const PictureSize& size) {
  if (size.width == 0 || size.height == 0) return false;
  if (size.width > kMaxPictureSide || size.height > kMaxPictureSide) return false;
  return static_cast<uint64_t>(size.width) * size.height <= kMaxPicturePixels;
}

}  // namespace gf
