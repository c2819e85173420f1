// The picture extractors on buffers of real and altered files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "carving/extractors.h"
#include "carving/scan_state.h"
#include "carving/scanner.h"
#include "carving/search_spec.h"
#include "engine_harness.h"

namespace {

using engine_test::Bytes;
using engine_test::Sample;

// One registered type whose extractor is called directly on a buffer.
struct Extraction {
  sPodDir partition;
  std::unique_ptr<ScanState> state = std::make_unique<ScanState>();
  SearchSpec* spec = nullptr;
  const uint8_t* next = nullptr;

  explicit Extraction(const char* type) {
    initialize_state(state.get());
    state->partition_folder = &partition;
    set_search_def(state.get(), type, 0);
    spec = &state->search_spec[0];
  }
  // Runs the type's extractor on `buffer` with the hit at its start.
  void Run(const Bytes& buffer, bool final_window = true) {
    state->final_window = final_window;
    next = extract_file(state.get(), 0, buffer.data(), buffer.size(), spec, 0);
  }
  std::vector<uint64_t> Sizes() const {
    std::vector<uint64_t> sizes;
    for (sPodFile* f = spec->type_folder->first_file; f; f = f->next) sizes.push_back(f->size);
    return sizes;
  }
};

Bytes WithTail(Bytes bytes, size_t tail = 4096) {
  bytes.resize(bytes.size() + tail, 0);
  return bytes;
}

void PutBe32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}
// Writes the CRC of the IHDR chunk that its bytes now hold.
void SealIhdr(Bytes* png) {
  PutBe32(png, 29, static_cast<uint32_t>(crc32(0L, png->data() + 12, 17)));
}
void PutLe32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

size_t FindMarker(const Bytes& jpeg, uint8_t marker) {
  size_t p = 2;
  while (p + 4 < jpeg.size() && jpeg[p] == 0xFF) {
    if (jpeg[p + 1] == marker) return p;
    p += 2 + (jpeg[p + 2] << 8 | jpeg[p + 3]);
  }
  return 0;
}

enum class Expect { kReported, kSkipped, kNone };

struct Case {
  const char* what;
  const char* type;
  Bytes buffer;
  Expect expect;
  uint64_t size;  // reported size, or where the search goes on when skipped
};

void Check(const Case& c) {
  Extraction run(c.type);
  run.Run(c.buffer);
  switch (c.expect) {
    case Expect::kReported:
      EXPECT_EQ(run.Sizes(), std::vector<uint64_t>{c.size}) << c.what;
      EXPECT_EQ(run.next, c.buffer.data() + c.size) << c.what;
      break;
    case Expect::kSkipped:
      EXPECT_TRUE(run.Sizes().empty()) << c.what;
      EXPECT_EQ(run.next, c.buffer.data() + c.size) << c.what;
      break;
    case Expect::kNone:
      EXPECT_TRUE(run.Sizes().empty()) << c.what;
      EXPECT_EQ(run.next, nullptr) << c.what;
      break;
  }
}

TEST(JpegExtractor, EdgeCases) {
  const Bytes jfif = Sample("Canon_40D.jpg");
  const Bytes exif = Sample("DSCN0010.jpg");
  std::vector<Case> cases;
  cases.push_back({"JFIF ends after its end marker", "jpg", WithTail(jfif), Expect::kReported, jfif.size()});
  cases.push_back({"Exif first", "jpg", WithTail(exif), Expect::kReported, exif.size()});
  Bytes raw = WithTail(jfif);
  raw[3] = 0xDB;
  cases.push_back({"no application segment first", "jpg", raw, Expect::kSkipped, 3});
  Bytes no_dht = WithTail(jfif);
  for (size_t p = FindMarker(jfif, 0xC4); p; p = FindMarker(no_dht, 0xC4)) no_dht[p + 1] = 0xC5;
  cases.push_back({"no Huffman table", "jpg", no_dht, Expect::kSkipped, 3});
  Bytes fill = jfif;
  size_t dqt = FindMarker(jfif, 0xDB);
  fill.insert(fill.begin() + static_cast<std::ptrdiff_t>(dqt), 0xFF);
  cases.push_back({"one fill byte before a marker", "jpg", WithTail(fill), Expect::kReported, fill.size()});
  cases.push_back({"segments run past the buffer", "jpg", Bytes(jfif.begin(), jfif.begin() + 300),
                   Expect::kNone, 0});
  cases.push_back({"no end marker in the buffer", "jpg",
                   Bytes(jfif.begin(), jfif.end() - 2), Expect::kNone, 0});
  Bytes trailing = jfif;
  trailing.push_back(0x14);
  cases.push_back({"a byte after the end marker is not the file's", "jpg", WithTail(trailing),
                   Expect::kReported, jfif.size()});
  cases.push_back({"too short to judge", "jpg", Bytes(jfif.begin(), jfif.begin() + 127), Expect::kNone, 0});
  // The tail overwritten by another picture that starts at a block: the end
  // marker found would be the other picture's.
  Bytes overwritten(jfif.begin(), jfif.begin() + 4096);
  overwritten.insert(overwritten.end(), jfif.begin(), jfif.end());
  cases.push_back({"tail overwritten by another JPEG", "jpg", WithTail(overwritten), Expect::kSkipped, 3});
  for (const Case& c : cases) Check(c);
}

// A camera's multi-picture file carries its preview after the first end
// marker; the index in APP2 says where it ends.
TEST(JpegExtractor, MultiPictureFileIncludesItsListedPictures) {
  const Bytes preview = Sample("Canon_40D.jpg");
  const Bytes main = Sample("32-lens_data.jpeg");
  // APP2 "MPF" with a big-endian index: two entries, the second one at the
  // main picture's end (offsets count from the index's TIFF header).
  Bytes app2 = {0xFF, 0xE2, 0, 0, 'M', 'P', 'F', 0};
  Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0xB0, 0x02, 0, 7, 0, 0, 0, 32, 0, 0, 0, 26,
                0, 0, 0, 0};
  tiff.resize(26 + 32, 0);
  app2.insert(app2.end(), tiff.begin(), tiff.end());
  app2[2] = static_cast<uint8_t>((app2.size() - 2) >> 8);
  app2[3] = static_cast<uint8_t>(app2.size() - 2);
  Bytes file(main.begin(), main.begin() + 2);
  size_t first_segment_end = 4 + (main[4] << 8 | main[5]);
  file.insert(file.end(), main.begin() + 2, main.begin() + static_cast<std::ptrdiff_t>(first_segment_end));
  size_t app2_at = file.size();
  file.insert(file.end(), app2.begin(), app2.end());
  file.insert(file.end(), main.begin() + static_cast<std::ptrdiff_t>(first_segment_end), main.end());
  uint64_t tiff_at = app2_at + 8;
  PutBe32(&file, tiff_at + 26 + 16 + 4, static_cast<uint32_t>(preview.size()));
  PutBe32(&file, tiff_at + 26 + 16 + 8, static_cast<uint32_t>(file.size() - tiff_at));
  size_t primary = file.size();
  file.insert(file.end(), preview.begin(), preview.end());
  Check({"multi-picture file", "jpg", WithTail(file), Expect::kReported, file.size()});
  // With the listed preview past the buffer, the window is asked for first.
  Extraction run("jpg");
  Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(primary + 100));
  run.Run(cut, /*final_window=*/false);
  EXPECT_EQ(run.next, nullptr);
  run.Run(cut, /*final_window=*/true);
  EXPECT_EQ(run.Sizes(), std::vector<uint64_t>{primary});
}

TEST(PngExtractor, EdgeCases) {
  const Bytes png = Sample("png_ffmpeg_frame.png");
  std::vector<Case> cases;
  cases.push_back({"whole file", "png", WithTail(png), Expect::kReported, png.size()});
  Bytes largest = WithTail(png);
  PutBe32(&largest, 16, 3000);
  PutBe32(&largest, 20, 3000);
  cases.push_back({"3000 x 3000", "png", largest, Expect::kReported, png.size()});
  // Dimensions past 3000 need an intact IHDR chunk.
  Bytes too_wide = WithTail(png);
  PutBe32(&too_wide, 16, 3001);
  PutBe32(&too_wide, 20, 10);
  cases.push_back({"3001 x 10, IHDR CRC broken", "png", too_wide, Expect::kSkipped, 8});
  Bytes wide = too_wide;
  SealIhdr(&wide);
  cases.push_back({"3001 x 10, IHDR intact", "png", wide, Expect::kReported, png.size()});
  Bytes widest = WithTail(png);
  PutBe32(&widest, 16, 0x7FFFFFFF);
  SealIhdr(&widest);
  cases.push_back({"2^31 - 1 wide, IHDR intact", "png", widest, Expect::kReported, png.size()});
  Bytes negative = WithTail(png);
  PutBe32(&negative, 20, 0x80000000u);
  SealIhdr(&negative);
  cases.push_back({"2^31 high, IHDR intact", "png", negative, Expect::kSkipped, 8});
  cases.push_back({"IEND beyond the buffer", "png", Bytes(png.begin(), png.end() - 6), Expect::kNone, 0});
  cases.push_back({"chunk beyond the buffer", "png", Bytes(png.begin(), png.begin() + 5000), Expect::kNone, 0});
  Bytes bad_type = WithTail(png);
  bad_type[8 + 25 + 4] = 0x01;  // the chunk after IHDR
  cases.push_back({"unprintable chunk type", "png", bad_type, Expect::kSkipped, 8});
  for (const Case& c : cases) Check(c);
}

// A picture with an intact IHDR chunk is followed through the type's whole
// window; without one, only through the older 4 MiB window.
TEST(PngExtractor, LongPictureNeedsAnIntactHeader) {
  const Bytes png = Sample("png_ffmpeg_frame.png");
  Bytes padding = {0, 0x40, 0, 0, 't', 'E', 'X', 't'};  // one 4 MiB text chunk
  padding.resize(8 + 4 * 1048576 + 4, 'a');
  Bytes large(png.begin(), png.begin() + 33);  // signature and IHDR
  large.insert(large.end(), padding.begin(), padding.end());
  large.insert(large.end(), png.begin() + 33, png.end());
  Check({"5 MiB, IHDR intact", "png", WithTail(large), Expect::kReported, large.size()});
  Bytes broken = WithTail(large);
  broken[29] ^= 1;
  Check({"5 MiB, IHDR CRC broken", "png", broken, Expect::kSkipped, 8});
}

// The GIF ends where its block structure ends, not at the first 00 3B.
TEST(GifExtractor, EdgeCases) {
  const Bytes gif89 = Sample("tk-earth.gif");   // holds 00 3B long before its end
  const Bytes gif87 = Sample("apache-rainbow-GIF87a.gif");
  std::vector<Case> cases;
  cases.push_back({"GIF89a with an early 00 3B", "gif", WithTail(gif89), Expect::kReported, gif89.size()});
  cases.push_back({"GIF87a", "gif", WithTail(gif87), Expect::kReported, gif87.size()});
  Bytes other = WithTail(gif87);
  other[4] = '8';
  cases.push_back({"GIF8 then other bytes", "gif", other, Expect::kSkipped, 4});
  Bytes broken = WithTail(gif89);
  size_t first_block = 13 + ((gif89[10] & 0x80) ? 3u << ((gif89[10] & 7) + 1) : 0);
  broken[first_block] = 0x00;  // neither an image, an extension nor the trailer
  cases.push_back({"structure broken before the trailer", "gif", broken, Expect::kSkipped, 4});
  cases.push_back({"trailer beyond the buffer", "gif", Bytes(gif89.begin(), gif89.end() - 1), Expect::kNone, 0});
  Bytes unknown_block = WithTail(gif87);
  unknown_block[gif87.size() - 1] = 0x99;  // trailer replaced
  unknown_block[gif87.size()] = 0x3B;
  cases.push_back({"unknown block before the trailer", "gif", unknown_block, Expect::kSkipped, 4});
  for (const Case& c : cases) Check(c);
}

TEST(BmpExtractor, EdgeCases) {
  const Bytes bmp = Sample("nsis-wizard-llama.bmp");  // 164 x 314
  std::vector<Case> cases;
  cases.push_back({"whole file", "bmp", WithTail(bmp), Expect::kReported, bmp.size()});
  Bytes tallest = WithTail(bmp);
  PutLe32(&tallest, 22, 2000);
  cases.push_back({"2000 rows", "bmp", tallest, Expect::kReported, bmp.size()});
  Bytes too_tall = WithTail(bmp);
  PutLe32(&too_tall, 22, 2001);
  cases.push_back({"2001 rows", "bmp", too_tall, Expect::kSkipped, 2});
  Bytes too_big = WithTail(bmp);
  PutLe32(&too_big, 2, 2 * 1048576 + 1);
  too_big[26] = 2;  // two planes: the header is not consistent
  cases.push_back({"size over 2 MiB, inconsistent header", "bmp", too_big, Expect::kSkipped, 2});
  Bytes no_room = WithTail(bmp);
  PutLe32(&no_room, 22, 2001);  // more rows than the file has room for
  cases.push_back({"2001 rows without room for them", "bmp", no_room, Expect::kSkipped, 2});
  Bytes top_down = WithTail(bmp);
  PutLe32(&top_down, 22, static_cast<uint32_t>(-314));
  cases.push_back({"rows stored top down", "bmp", top_down, Expect::kReported, bmp.size()});
  cases.push_back({"runs past the buffer", "bmp", Bytes(bmp.begin(), bmp.end() - 1), Expect::kNone, 0});
  cases.push_back({"too short to judge", "bmp", Bytes(bmp.begin(), bmp.begin() + 99), Expect::kNone, 0});
  // OS/2 bitmaps have a 12-byte info header with 16-bit width and height.
  Bytes core(bmp.begin(), bmp.begin() + 26);
  PutLe32(&core, 14, 12);
  core[18] = 164; core[19] = 0; core[20] = 0x3A; core[21] = 0x01;  // 164 x 314
  core[22] = 1; core[23] = 0; core[24] = 4; core[25] = 0;
  core.resize(bmp.size(), 0x11);
  cases.push_back({"OS/2 core header", "bmp", WithTail(core), Expect::kReported, bmp.size()});
  Bytes overwritten = WithTail(bmp);
  std::copy(bmp.begin(), bmp.begin() + 54, overwritten.begin() + 8192);
  cases.push_back({"another bitmap starts inside", "bmp", overwritten, Expect::kSkipped, 2});
  for (const Case& c : cases) Check(c);
}

// A consistent header is trusted up to the type's 64 MiB: a real bitmap of
// 2400 rows, and the same picture doubled to 4800 rows (2.7 MiB).
TEST(BmpExtractor, LargeBitmapsWithConsistentHeaders) {
  const Bytes tall = Sample("bmp3_tall_200x2400.bmp");
  Check({"2400 rows", "bmp", WithTail(tall), Expect::kReported, tall.size()});
  const uint32_t pixels = tall[10] | tall[11] << 8 | tall[12] << 16;
  Bytes doubled = tall;
  doubled.insert(doubled.end(), tall.begin() + pixels, tall.end());
  PutLe32(&doubled, 2, static_cast<uint32_t>(doubled.size()));
  PutLe32(&doubled, 22, 4800);
  Check({"4800 rows, over 2 MiB", "bmp", WithTail(doubled), Expect::kReported, doubled.size()});
  Check({"over 2 MiB, past the buffer", "bmp",
         Bytes(doubled.begin(), doubled.begin() + 3 * 1048576 / 2), Expect::kNone, 0});
  Bytes too_big = WithTail(doubled);
  PutLe32(&too_big, 2, 64 * 1048576 + 1);
  Check({"over 64 MiB", "bmp", too_big, Expect::kSkipped, 2});
}

// Every cut of a real file and every damaged copy is handled without reading
// past the buffer (the sanitizer builds check that) and never reports a file
// longer than the buffer.
TEST(PictureExtractors, TruncatedAndDamagedCopiesAreHandled) {
  struct Sample_ {
    const char* file;
    const char* type;
  } samples[] = {{"Canon_40D.jpg", "jpg"}, {"poi-simple_image.png", "png"},
                 {"apache-rainbow-GIF87a.gif", "gif"}, {"nsis-wizard-llama.bmp", "bmp"}};
  for (const auto& s : samples) {
    Bytes bytes = Sample(s.file);
    size_t step = bytes.size() > 8000 ? 7 : 1;
    for (size_t cut = 0; cut <= bytes.size(); cut += step) {
      // Heap copy of exactly `cut` bytes, so an over-read is caught.
      Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      if (part.empty()) continue;
      Extraction run(s.type);
      run.Run(part);
      for (uint64_t size : run.Sizes()) EXPECT_LE(size, cut) << s.file << " cut at " << cut;
    }
    for (size_t at = 0; at < bytes.size(); at += std::max<size_t>(1, bytes.size() / 500)) {
      Bytes damaged = bytes;
      damaged[at] ^= 0xA5;
      Extraction run(s.type);
      run.Run(damaged);
      for (uint64_t size : run.Sizes()) EXPECT_LE(size, damaged.size()) << s.file;
    }
  }
}

}  // namespace
