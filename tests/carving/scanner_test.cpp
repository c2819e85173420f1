#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_harness.h"

namespace {

using namespace engine_test;

struct Picture {
  const char* file;
  const char* folder;
};

const Picture kPictures[] = {
    {"Canon_40D.jpg", "jpg"},          // JFIF + Exif
    {"DSCN0010.jpg", "jpg"},           // Exif first
    {"32-lens_data.jpeg", "jpg"},      // progressive
    {"poi-simple_image.png", "png"},   {"png_ffmpeg_frame.png", "png"},
    {"apache-rainbow-GIF87a.gif", "gif"}, {"tk-earth.gif", "gif"},
    {"nsis-wizard-llama.bmp", "bmp"},
};

std::string NameAt(uint64_t offset, const char* ext) {
  return std::to_string(offset / 512) + "." + ext;
}

// Where a picture is put in a 12 MiB image, relative to the chunks and the
// input's end.
enum class Spot { kStart, kAligned, kAcrossBoundary, kLastBlockOfChunk, kAtInputEnd };

uint64_t OffsetFor(Spot spot, uint64_t size, uint64_t image_size) {
  switch (spot) {
    case Spot::kStart: return 0;
    case Spot::kAligned: return 1 * kMiB + 7 * 512;
    case Spot::kAcrossBoundary: return kChunk - (size / 2 + 511) / 512 * 512;
    case Spot::kLastBlockOfChunk: return 2 * kChunk - 512;
    case Spot::kAtInputEnd: return (image_size - size) / 512 * 512;
  }
  return 0;
}

TEST(ScanPictures, RealPicturesAreFoundOnceWithTheirExactLengthWhereverTheyLie) {
  const uint64_t image_size = 12 * kMiB - 3 * 512;  // the last chunk is short
  Bytes image(image_size, 0);
  for (const Picture& picture : kPictures) {
    Bytes bytes = Sample(picture.file);
    for (Spot spot : {Spot::kStart, Spot::kAligned, Spot::kAcrossBoundary,
                      Spot::kLastBlockOfChunk, Spot::kAtInputEnd}) {
      uint64_t offset = OffsetFor(spot, bytes.size(), image_size);
      Place(&image, offset, bytes);
      std::vector<Found> found = ScanPictures(image);
      std::vector<Found> expected = {
          {picture.folder, NameAt(offset, picture.folder), offset, bytes.size()}};
      EXPECT_EQ(found, expected) << picture.file << " at " << offset;
      Place(&image, offset, Bytes(bytes.size(), 0));
    }
  }
}

TEST(ScanPictures, PicturesAtUnalignedOffsetsAreNotFound) {
  for (const Picture& picture : kPictures) {
    Bytes image(6 * kMiB, 0);
    Place(&image, kMiB + 100, Sample(picture.file));
    EXPECT_TRUE(ScanPictures(image).empty()) << picture.file;
  }
}

// Where a file lies relative to the chunks must not change whether or how it
// is found: the same file at every block from 16 KiB before to 16 KiB after a
// chunk boundary, at the input's start and in its last blocks, over a used
// card's random bytes, is reported the same way each time.
TEST(ScanPictures, ResultDoesNotDependOnWhereTheChunksFall) {
  const uint64_t image_size = 9 * kMiB;
  const Bytes noise = Noise(image_size, 11);
  ASSERT_TRUE(ScanPictures(noise).empty());
  for (const Picture& picture : kPictures) {
    Bytes bytes = Sample(picture.file);
    std::vector<uint64_t> offsets = {0, (image_size - bytes.size()) / 512 * 512,
                                     (image_size - bytes.size()) / 512 * 512 - 512};
    for (uint64_t at = 2 * kChunk - 16 * 1024; at <= 2 * kChunk + 16 * 1024; at += 512)
      offsets.push_back(at);
    Bytes image = noise;
    for (uint64_t offset : offsets) {
      Place(&image, offset, bytes);
      std::vector<Found> found = ScanPictures(image);
      std::vector<Found> expected = {
          {picture.folder, NameAt(offset, picture.folder), offset, bytes.size()}};
      EXPECT_EQ(found, expected) << picture.file << " at " << offset;
      std::copy(noise.begin() + static_cast<std::ptrdiff_t>(offset),
                noise.begin() + static_cast<std::ptrdiff_t>(offset + bytes.size()),
                image.begin() + static_cast<std::ptrdiff_t>(offset));
    }
  }
}

// Free space is zero-filled on most disks and FF on erased flash; headers
// that start with or hold such bytes are found right after long runs of it.
TEST(ScanPictures, FilesInSpaceFilledWithZeroOrFfAreFound) {
  const Bytes jpeg = Sample("Canon_40D.jpg");
  const Bytes stream = Sample("mpeg1_system.mpg");
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    Bytes image(3 * kChunk, fill);
    Place(&image, kChunk + 512, jpeg);
    Place(&image, 2 * kChunk + 4096, stream);
    MemoryDevice device(&image);
    ScanResult result;
    Scan(&device, "jpg,mpg", &result);
    ASSERT_EQ(result.status, 0) << result.error;
    std::vector<Found> expected = {
        {"jpg", NameAt(kChunk + 512, "jpg"), kChunk + 512, jpeg.size()},
        {"mpg", NameAt(2 * kChunk + 4096, "mpg"), 2 * kChunk + 4096, stream.size()}};
    EXPECT_EQ(result.log.files, expected) << "fill " << int{fill};
  }
}

// A JPEG header whose file never ends (no end marker within its 20 MiB) used
// to end the type's search in its chunk; a sound JPEG later in the same chunk
// is still found.
TEST(ScanPictures, UnfinishedJpegDoesNotHideALaterOneInTheSameChunk) {
  Bytes jpeg = Sample("Canon_40D.jpg");
  Bytes truncated(jpeg.begin(), jpeg.begin() + 4000);
  Bytes image(8 * kMiB, 0);
  Place(&image, 512, truncated);
  Place(&image, 2 * kMiB, jpeg);
  std::vector<Found> expected = {{"jpg", NameAt(2 * kMiB, "jpg"), 2 * kMiB, jpeg.size()}};
  EXPECT_EQ(ScanPictures(image), expected);
}

// A 3 MiB JPEG that starts 1 MiB before a chunk's end is found whole.
TEST(ScanPictures, LongJpegAcrossAChunkEndIsFoundWhole) {
  Bytes jpeg = StretchedJpeg(Sample("DSCN0010.jpg"), 3 * kMiB);
  Bytes image(12 * kMiB, 0);
  uint64_t offset = kChunk - kMiB;
  Place(&image, offset, jpeg);
  std::vector<Found> expected = {{"jpg", NameAt(offset, "jpg"), offset, 3 * kMiB}};
  EXPECT_EQ(ScanPictures(image), expected);
}

TEST(ScanPictures, EveryInputByteIsReadOnceEvenWhenFilesCrossChunks) {
  Bytes image = Noise(17 * kMiB + 1024, 5);
  Bytes jpeg = Sample("DSCN0010.jpg");
  for (uint64_t chunk = 1; chunk <= 4; ++chunk) Place(&image, chunk * kChunk - 64 * 1024, jpeg);
  MemoryDevice device(image);
  ScanResult result;
  Scan(&device, "", &result);  // every type, so every extractor asks for its window
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(device.served(), image.size());
  EXPECT_EQ(result.summary.bytes_read, image.size());
  int jpegs = 0;
  for (const Found& f : result.log.files) jpegs += f.folder == "jpg" && f.size == jpeg.size();
  EXPECT_EQ(jpegs, 4);
}

TEST(ScanPictures, InputOfUnknownSizeIsStillScanned) {
  Bytes image(5 * kMiB + 512, 0);
  Bytes gif = Sample("tk-earth.gif");
  Place(&image, kChunk - 1024, gif);
  MemoryDevice device(image, /*size_known=*/false);
  ScanResult result;
  Scan(&device, "gif", &result);
  ASSERT_EQ(result.status, 0);
  std::vector<Found> expected = {{"gif", NameAt(kChunk - 1024, "gif"), kChunk - 1024, gif.size()}};
  EXPECT_EQ(result.log.files, expected);
}

TEST(ScanPictures, FoundFileIsNamedByItsBlockAndAppendedToItsFolder) {
  Bytes image(3 * kMiB, 0);
  Bytes jpeg = Sample("Canon_40D.jpg");
  Place(&image, 512, jpeg);
  Place(&image, kMiB, jpeg);
  MemoryDevice device(image);
  ScanResult result;
  Scan(&device, "jpg", &result);
  sPodDir* folder = result.partition.first_child;
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->name, "jpg");
  ASSERT_NE(folder->last_file, nullptr);
  EXPECT_EQ(folder->last_file->name, "2048.jpg");
  EXPECT_EQ(folder->last_file->offset, kMiB);
  EXPECT_EQ(folder->last_file->size, jpeg.size());
  EXPECT_EQ(folder->last_file->block_size, 512u);
  EXPECT_EQ(folder->first_file->name, "1.jpg");
  EXPECT_EQ(folder->first_file->next, folder->last_file);
  EXPECT_TRUE(folder->last_file->dir.empty());
  EXPECT_TRUE(folder->last_file->path.empty());
}

TEST(ScanPictures, WithoutQuickModeHeadersAreFoundAtAnyOffset) {
  Bytes image(6 * kMiB, 0);
  Bytes gif = Sample("apache-rainbow-GIF87a.gif");
  Place(&image, kChunk - 3, gif);  // its header crosses the chunk boundary
  MemoryDevice device(image);
  ScanResult result;
  Scan(&device, "gif", &result, /*quick=*/false);
  std::vector<Found> expected = {{"gif", NameAt(kChunk - 3, "gif"), kChunk - 3, gif.size()}};
  EXPECT_EQ(result.log.files, expected);
}

// A type's other headers are searched like its own: a page that starts with
// its document type and a RAR 5 archive, one at an odd offset and one
// across the chunk boundary, each found from its first byte.
TEST(ScanPictures, WithoutQuickModeOtherHeadersAreFoundAtAnyOffset) {
  Bytes image(6 * kMiB, 0);
  Bytes page = Sample("adduser-skel-index-crlf.html");
  Bytes rar = Sample("libarchive-rar5_stored.rar");
  Place(&image, 1001, page);
  Place(&image, kChunk - 5, rar);
  MemoryDevice device(image);
  ScanResult result;
  Scan(&device, "htm,rar", &result, /*quick=*/false);
  std::vector<Found> expected = {{"htm", NameAt(1001, "htm"), 1001, page.size()},
                                 {"rar", NameAt(kChunk - 5, "rar"), kChunk - 5, rar.size()}};
  EXPECT_EQ(result.log.files, expected);
}

}  // namespace
