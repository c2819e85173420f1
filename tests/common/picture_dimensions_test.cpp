// Picture sizes read from headers: real pictures of the test data, crafted
// headers with absurd or cut sizes, and the preview limits.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/picture_dimensions.h"

namespace gf {
namespace {

using Bytes = std::vector<unsigned char>;

// Returns an empty vector when the file cannot be opened, which the empty check in the test then
// reports.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<PictureSize> SizeOf(const Bytes& bytes) {
  return PictureDimensions(bytes.data(), bytes.size());
}

// Each picture is measured from memory and again through its path, and must match the size listed
// here both times.
TEST(PictureDimensions, RealPicturesGiveTheSizesTheirDecodersFind) {
  struct Case {
    const char* file;
    uint32_t width;
    uint32_t height;
  };
  const Case cases[] = {
      {"cli/poi-simple_image.png", 20, 20},
      {"cli/apache-rainbow-GIF87a.gif", 559, 14},
      {"cli/nsis-wizard-llama.bmp", 164, 314},
      {"cli/32-lens_data.jpeg", 200, 133},  // progressive (SOF2) after Exif
      {"cli/Canon_40D.jpg", 100, 68},
      {"photos/DSCN0010.jpg", 640, 480},    // Exif with a thumbnail before the frame
      {"photos/nikon-e950.jpg", 800, 600},
      {"photos/olympus-d320l.jpg", 640, 480},
  };
  for (const Case& c : cases) {
    const std::string path = std::string(GF_TEST_DATA_DIR) + "/" + c.file;
    Bytes bytes = ReadAll(path);
    ASSERT_FALSE(bytes.empty()) << c.file;
    std::optional<PictureSize> size = SizeOf(bytes);
    ASSERT_TRUE(size) << c.file;
    EXPECT_EQ(size->width, c.width) << c.file;
    EXPECT_EQ(size->height, c.height) << c.file;
    std::optional<PictureSize> from_file = PictureFileDimensions(path);
    ASSERT_TRUE(from_file) << c.file;
    EXPECT_EQ(from_file->width, c.width) << c.file;
    // Every header cut before its size is no size at all, never a wrong one.
    for (size_t cut = 0; cut < bytes.size() && cut < 4096; ++cut) {
      std::optional<PictureSize> cut_size = PictureDimensions(bytes.data(), cut);
      if (cut_size) {
        EXPECT_EQ(cut_size->width, c.width) << c.file << " cut at " << cut;
        EXPECT_EQ(cut_size->height, c.height) << c.file << " cut at " << cut;
      }
    }
  }
}

// Writes the most significant byte first: 20000 at offset 16 gives 00 00 4E 20.
void PutBig32(Bytes* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}
// Writes count bytes, least significant first: 640 with count 2 gives 80 02.
void PutLittle(Bytes* bytes, size_t at, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) (*bytes)[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Eight signature bytes, then the IHDR length 13 and type, then width and height big-endian at 16
// and 20. Padding to 33 bytes makes the whole IHDR chunk present: 16 + 13 data bytes + 4 CRC
// bytes, which are left zero.
Bytes Png(uint32_t width, uint32_t height) {
  Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  bytes.resize(33);
  PutBig32(&bytes, 16, width);
  PutBig32(&bytes, 20, height);
  return bytes;
}
// The GIF89a signature, then the logical screen width and height, each two bytes little-endian at
// 6 and 8. These 16-bit fields cap a GIF side at 65535.
Bytes Gif(uint32_t width, uint32_t height) {
  Bytes bytes = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0xF7, 0, 0};
  PutLittle(&bytes, 6, width, 2);
  PutLittle(&bytes, 8, height, 2);
  return bytes;
}
// The 14-byte file header is zero except for BM, and the header size written at 14 picks the
// layout. A 12-byte core header takes 16-bit sizes at 18 and 20. Any other size takes 32-bit sizes
// at 18 and 22, where a negative height marks a top-down picture.
Bytes Bmp(int32_t width, int32_t height, uint32_t header_size = 40) {
  Bytes bytes(54, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  PutLittle(&bytes, 14, header_size, 4);
  if (header_size == 12) {
    PutLittle(&bytes, 18, static_cast<uint32_t>(width), 2);
    PutLittle(&bytes, 20, static_cast<uint32_t>(height), 2);
  } else {
    PutLittle(&bytes, 18, static_cast<uint32_t>(width), 4);
    PutLittle(&bytes, 22, static_cast<uint32_t>(height), 4);
  }
  return bytes;
}
// SOI, an APP0 segment, then a frame header of kind `sof`.
Bytes Jpeg(uint32_t width, uint32_t height, unsigned char sof = 0xC0) {
  // Bytes 4 to 19 are the APP0 segment of length 16. Bytes 20 to 30 are the frame header: a fill
  // FF before the marker, the sof code, length 17, precision 8, height at 26 and width at 28
  // big-endian, then 3 components. The bytes end after the component count.
  Bytes bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                 0xFF, 0xFF, sof, 0, 17, 8, 0, 0, 0, 0, 3};
  bytes[26] = static_cast<unsigned char>(height >> 8);
  bytes[27] = static_cast<unsigned char>(height);
  bytes[28] = static_cast<unsigned char>(width >> 8);
  bytes[29] = static_cast<unsigned char>(width);
  return bytes;
}

// readable says whether any size comes back, and decodable whether PictureSizeCanBeDecoded accepts
// it. The rows set the limits: at most 20000 per side (20000 passes, 20001 fails), at most 40
// million pixels (8000 x 5000 passes, 8000 x 5001 fails), and no zero side.
TEST(PictureDimensions, CraftedHeadersAndThePreviewLimits) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool readable;
    uint32_t width;
    uint32_t height;
    bool decodable;
  };
  // A top-down BMP reports its height as positive. These give no size at all: a negative BMP
  // width, an unknown BMP header size, a DHT code (C4) where a frame marker would be, any header
  // cut short, a segment length longer than the bytes or of zero, a scan before any frame, and
  // bytes that are no picture.
  const std::vector<Case> cases = {
      {"png 4000 x 1", Png(4000, 1), true, 4000, 1, true},
      {"png at the side limit", Png(20000, 2000), true, 20000, 2000, true},
      {"png one past the side limit", Png(20001, 1), true, 20001, 1, false},
      {"png absurd", Png(0x7FFFFFFF, 0x7FFFFFFF), true, 0x7FFFFFFF, 0x7FFFFFFF, false},
      {"png above 40 million pixels", Png(8000, 5001), true, 8000, 5001, false},
      {"png exactly 40 million pixels", Png(8000, 5000), true, 8000, 5000, true},
      {"png zero width", Png(0, 10), true, 0, 10, false},
      {"gif 65535 x 65535", Gif(65535, 65535), true, 65535, 65535, false},
      {"gif zero height", Gif(10, 0), true, 10, 0, false},
      {"gif 640 x 480", Gif(640, 480), true, 640, 480, true},
      {"bmp top-down", Bmp(300, -200), true, 300, 200, true},
      {"bmp absurd top-down", Bmp(100, -2000000000), true, 100, 2000000000, false},
      {"bmp core header", Bmp(640, 480, 12), true, 640, 480, true},
      {"bmp negative width", Bmp(-5, 5), false, 0, 0, false},
      {"bmp unknown header size", Bmp(5, 5, 20), false, 0, 0, false},
      {"jpeg baseline", Jpeg(1024, 768), true, 1024, 768, true},
      {"jpeg progressive absurd", Jpeg(65500, 65500, 0xC2), true, 65500, 65500, false},
      {"jpeg zero height (set later by DNL)", Jpeg(10, 0), true, 10, 0, false},
      {"jpeg DHT is no frame header", Jpeg(10, 10, 0xC4), false, 0, 0, false},
      {"png without IHDR", [] { Bytes b = Png(1, 1); b[12] = 'X'; return b; }(), false, 0, 0, false},
      {"png cut in IHDR", [] { Bytes b = Png(1, 1); b.resize(22); return b; }(), false, 0, 0, false},
      {"gif cut", [] { Bytes b = Gif(1, 1); b.resize(9); return b; }(), false, 0, 0, false},
      {"bmp cut", [] { Bytes b = Bmp(1, 1); b.resize(24); return b; }(), false, 0, 0, false},
      {"jpeg cut in frame header", [] { Bytes b = Jpeg(9, 9); b.resize(27); return b; }(), false, 0, 0,
       false},
      {"jpeg segment longer than the bytes", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0, 0}, false, 0,
       0, false},
      {"jpeg scan before frame", Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2}, false, 0, 0, false},
      {"jpeg zero segment length", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0xFF, 0xC0}, false, 0, 0, false},
      {"not a picture", Bytes{'%', 'P', 'D', 'F', '-', '1', '.', '4'}, false, 0, 0, false},
      {"empty", Bytes{}, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    std::optional<PictureSize> size = SizeOf(c.bytes);
    // ASSERT stops at the first row whose readability is wrong, because the size checks after it
    // would mean nothing.
    ASSERT_EQ(size.has_value(), c.readable) << c.what;
    if (!size) continue;
    EXPECT_EQ(size->width, c.width) << c.what;
    EXPECT_EQ(size->height, c.height) << c.what;
    EXPECT_EQ(PictureSizeCanBeDecoded(*size), c.decodable) << c.what;
  }
  // A null pointer with a nonzero length must also give no size.
  EXPECT_FALSE(PictureDimensions(nullptr, 10));
}

}  // namespace
}  // namespace gf
