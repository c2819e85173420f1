// The run around the scan: options, errors returned instead of ending the
// process, callback calls, and unreadable sectors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "engine_harness.h"

namespace {

using namespace engine_test;

std::string NameAt(uint64_t offset) { return std::to_string(offset / 512); }

int32_t Ignore(uint64_t, uint64_t, sPodFile*, void*) { return 0; }

struct BadCommandLine {
  std::vector<const char*> args;
  const char* reason;
};

TEST(SearchRun, BadCommandLinesAndInputsReturnAnErrorAndRegisterNothing) {
  const BadCommandLine cases[] = {
      {{"search", "-q", "-t", "jpg,tiff", "-i", "/dev/null"}, "unknown file type \"tiff\""},
      {{"search", "-q", "-t", "jpg,,png", "-i", "/dev/null"}, "unknown file type \"\""},
      {{"search", "-x", "-i", "/dev/null"}, "unknown option -x"},
      {{"search", "-o", "/tmp", "-i", "/dev/null"}, "option -o is not supported by this engine"},
      {{"search", "-q", "-t"}, "option -t needs a value"},
      {{"search", "-q", "-t", "jpg"}, "no input to scan"},
      {{"search", "-q", "-i", "/nonexistent/card.img"}, "/nonexistent/card.img: No such file or directory"},
      {{"search", "-q", "-i", "/"}, "is a directory"},
  };
  for (const BadCommandLine& c : cases) {
    sPodDir partition;
    std::string error;
    int status = search(static_cast<int>(c.args.size()), c.args.data(), &partition, Ignore,
                        nullptr, &error);
    EXPECT_NE(status, 0) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // Nothing is registered (no type folder made) by a run that fails.
    EXPECT_EQ(partition.first_child, nullptr) << c.reason;
  }
}

TEST(SearchRun, ScansAnImageFileGivenByPath) {
  char path[] = "/tmp/gf-carving-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  Bytes image(2 * kMiB, 0);
  Bytes png = Sample("png_ffmpeg_frame.png");
  Place(&image, 4096, png);
  ASSERT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  close(fd);
  const char* argv[] = {"search", "-q", "-Q", "-t", "png,png", "-i", path};
  sPodDir partition;
  CallLog log;
  std::string error;
  EXPECT_EQ(search(7, argv, &partition, RecordCall, &log, &error), 0) << error;
  unlink(path);
  // A list that names a type twice registers it twice: two folders, two reports.
  std::vector<Found> expected = {{"png", "8.png", 4096, png.size()}, {"png", "8.png", 4096, png.size()}};
  EXPECT_EQ(log.files, expected);
  ASSERT_NE(partition.first_child, nullptr);
  EXPECT_NE(partition.first_child, partition.last_child);
}

// A picture that runs past its chunk is searched for its end in steps; what
// one input's search got to must not carry over to the next input's picture
// at the same offset.
TEST(SearchRun, EachInputOfARunIsSearchedAfresh) {
  const uint64_t offset = kChunk - kMiB;
  const Bytes long_jpeg = StretchedJpeg(Sample("DSCN0010.jpg"), 3 * kMiB);
  const Bytes short_jpeg = Sample("Canon_40D.jpg");
  std::vector<std::string> paths;
  for (const Bytes* jpeg : {&long_jpeg, &short_jpeg}) {
    char path[] = "/tmp/gf-carving-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    Bytes image(12 * kMiB, 0);
    Place(&image, offset, *jpeg);
    ASSERT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    close(fd);
    paths.push_back(path);
  }
  const char* argv[] = {"search", "-q", "-Q", "-t", "jpg", "-i", paths[0].c_str(),
                        "-i", paths[1].c_str()};
  sPodDir partition;
  CallLog log;
  std::string error;
  EXPECT_EQ(search(9, argv, &partition, RecordCall, &log, &error), 0) << error;
  for (const std::string& path : paths) unlink(path.c_str());
  const std::string name = NameAt(offset) + ".jpg";
  std::vector<Found> expected = {{"jpg", name, offset, long_jpeg.size()},
                                 {"jpg", name, offset, short_jpeg.size()}};
  EXPECT_EQ(log.files, expected);
}

TEST(SearchRun, NoTypeListRegistersTheAllSet) {
  MemoryDevice device(Bytes(kMiB, 0));
  ScanResult result;
  Scan(&device, "", &result);
  int folders = 0;
  for (sPodDir* f = result.partition.first_child; f; f = f->next) ++folders;
  EXPECT_EQ(folders, 14);
}

TEST(SearchRun, StopOnTheFirstPollEndsTheRunBeforeAnyHeader) {
  Bytes image(6 * kMiB, 0);
  Place(&image, 0, Sample("Canon_40D.jpg"));
  MemoryDevice device(image);
  ScanResult result;
  result.log.stop_after_calls = 0;
  Scan(&device, "jpg", &result);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.log.files.empty());
  EXPECT_EQ(result.log.calls, 1);
  EXPECT_TRUE(result.summary.stopped);
}

TEST(SearchRun, ProgressCallsCarryTheSizeAndTheChunkOffsets) {
  struct Calls {
    std::vector<std::pair<uint64_t, uint64_t>> progress;
  } calls;
  auto record = [](uint64_t total, uint64_t position, sPodFile* file, void* data) -> int32_t {
    if (!file) static_cast<Calls*>(data)->progress.emplace_back(total, position);
    return 0;
  };
  const uint64_t size = 2 * kChunk + 4096;
  MemoryDevice device(Bytes(size, 0));
  sPodDir partition;
  const char* argv[] = {"search", "-q", "-t", "jpg,gif"};  // not quiet: chunk-done calls too
  ASSERT_EQ(search_device(4, argv, &device, &partition, record, &calls), 0);
  std::vector<std::pair<uint64_t, uint64_t>> expected;
  for (uint64_t chunk : {uint64_t{0}, kChunk, 2 * kChunk}) {
    uint64_t done = std::min(chunk + kChunk, size);
    // per type: one poll before its pass and one before its header search
    for (int i = 0; i < 4; ++i) expected.emplace_back(size, chunk);
    expected.emplace_back(size, done);
  }
  EXPECT_EQ(calls.progress, expected);
}

// A bad sector does not end the scan: it is skipped, counted, and no file
// that includes it is reported as whole; files elsewhere are found.
TEST(SearchRun, UnreadableSectorsAreSkippedAndFilesOverThemAreNotReported) {
  Bytes jpeg = Sample("DSCN0010.jpg");
  Bytes gif = Sample("tk-earth.gif");
  Bytes image(10 * kMiB, 0);
  Place(&image, kMiB, jpeg);
  Place(&image, 5 * kMiB, gif);
  Place(&image, 8 * kMiB, jpeg);
  MemoryDevice device(image);
  device.MarkUnreadable(kMiB + 64 * 1024, 1024);  // two sectors inside the first JPEG
  device.MarkUnreadable(7 * kMiB, 512);           // one in empty space
  ScanResult result;
  Scan(&device, "jpg,gif", &result);
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.summary.unreadable_sectors, 3u);
  EXPECT_EQ(result.summary.bytes_read, image.size() - 3 * 512);
  std::vector<Found> expected = {{"gif", NameAt(5 * kMiB) + ".gif", 5 * kMiB, gif.size()},
                                 {"jpg", NameAt(8 * kMiB) + ".jpg", 8 * kMiB, jpeg.size()}};
  EXPECT_EQ(result.log.files, expected);
}

TEST(SearchRun, ReadErrorAtTheFirstSectorStillScansTheRest) {
  Bytes gif = Sample("apache-rainbow-GIF87a.gif");
  Bytes image(kMiB, 0);
  Place(&image, 0, gif);
  Place(&image, 8192, gif);
  MemoryDevice device(image);
  device.MarkUnreadable(0, 512);
  ScanResult result;
  Scan(&device, "gif", &result);
  std::vector<Found> expected = {{"gif", "16.gif", 8192, gif.size()}};
  EXPECT_EQ(result.log.files, expected);
  EXPECT_EQ(result.summary.unreadable_sectors, 1u);
}

// A stick pulled out at `gone_at`: every read from there on fails, and the
// device then says it has vanished (the real one re-opens its path).
class PulledDevice : public MemoryDevice {
 public:
  PulledDevice(Bytes bytes, uint64_t gone_at) : MemoryDevice(std::move(bytes)) {
    MarkUnreadable(gone_at, Size() - gone_at);
  }
  bool Vanished() override {
    ++asked_;
    return true;
  }
  int asked_ = 0;
};

TEST(SearchRun, InputThatCannotBeReadAtAllOrGoesAwayIsNotANormalEnd) {
  Bytes gif = Sample("apache-rainbow-GIF87a.gif");
  Bytes image(12 * kMiB, 0);
  Place(&image, 8192, gif);
  Place(&image, 9 * kMiB, gif);

  MemoryDevice unreadable(image);
  unreadable.MarkUnreadable(0, image.size());
  ScanResult nothing_read;
  Scan(&unreadable, "gif", &nothing_read);
  EXPECT_EQ(nothing_read.status, kSearchInputUnreadable);
  EXPECT_EQ(nothing_read.summary.bytes_read, 0u);

  PulledDevice pulled(image, 6 * kMiB);
  ScanResult gone;
  Scan(&pulled, "gif", &gone);
  EXPECT_EQ(gone.status, kSearchInputGone);
  EXPECT_TRUE(gone.summary.input_gone);
  EXPECT_EQ(pulled.asked_, 1) << "reading stops at the first failure, no sector-by-sector retries";
  EXPECT_EQ(gone.summary.unreadable_sectors, 0u);
  std::vector<Found> before = {{"gif", "16.gif", 8192, gif.size()}};
  EXPECT_EQ(gone.log.files, before) << "files found before the device went stay reported";
}

}  // namespace

// A card packed with real files of every kind, several chunks long, so that
// windows reach past chunk ends, the look-ahead fills and grows, and hits lie
// just after its refills. Whatever other types did before, a type reports
// the same files as when it runs alone.
TEST(SearchRun, EachTypeFindsInTheWholeTableWhatItFindsAlone) {
  const char* const kSamples[] = {
      "Canon_40D.jpg", "mpeg2_dvd.mpg", "simple.doc", "msmpeg4v2_cinepak_like.avi",
      "animatedgifs_historicaldates.zip", "govdocs1-225188.pdf", "wmv2_wmav2.wmv",
      "ffmpeg_faststart_ftyp_moov_mdat.mov", "RegTool-x86.exe", "pcm_u8_mono_8k.wav",
      "rar3-solid.rar", "nsis-wizard-llama.bmp", "png_ffmpeg_frame.png", "tk-earth.gif",
      "basic_test_ppt_file.ppt", "abiword-simple.sxw", "apache-manual-index.html",
      "test_mpmc_q.cpp", "mpeg1_system.mpg", "Simple.xls", "System-x86-unicode.dll"};
  std::vector<Bytes> samples;
  for (const char* name : kSamples) samples.push_back(Sample(name));

  Bytes card(6 * kChunk, 0);
  uint64_t at = 512;
  for (size_t i = 0;; ++i) {
    const Bytes& file = samples[i % samples.size()];
    if (at + file.size() > card.size()) break;
    Place(&card, at, file);
    // The next file starts at the next block, sometimes after a free one.
    at = (at + file.size() + 511) / 512 * 512 + (i % 3 == 0 ? 512 : 0);
  }

  const std::vector<std::string> types = {
      "jpg", "gif", "bmp", "png", "mpg", "avi", "wav", "rif", "wmv", "mov", "vjpeg", "pdf", "doc",
      "xls", "ppt", "ole", "htm", "cpp", "zip", "sxw", "sxc", "sxi", "rar", "exe", "wpd"};
  std::string all;
  std::vector<Found> alone;
  for (const std::string& type : types) {
    all += (all.empty() ? "" : ",") + type;
    MemoryDevice device(&card);
    ScanResult result;
    Scan(&device, type, &result);
    ASSERT_EQ(result.status, 0) << result.error;
    alone.insert(alone.end(), result.log.files.begin(), result.log.files.end());
  }
  MemoryDevice device(&card);
  ScanResult together;
  Scan(&device, all, &together);
  ASSERT_EQ(together.status, 0) << together.error;

  auto by_place = [](const Found& a, const Found& b) {
    return std::tie(a.offset, a.folder, a.name, a.size) < std::tie(b.offset, b.folder, b.name, b.size);
  };
  std::sort(alone.begin(), alone.end(), by_place);
  std::vector<Found> found = together.log.files;
  std::sort(found.begin(), found.end(), by_place);
  EXPECT_GT(found.size(), 100u);
  EXPECT_EQ(found, alone);
  EXPECT_EQ(together.summary.bytes_read, card.size());
}

// Files that run past two chunk ends in a row make the look-ahead read two
// chunks ahead; a file that starts just after that refill, with its
// look-behind before it, is judged like any other and reported once (a
// DVD stream holds inner packs that would pass for streams of their own).
TEST(SearchRun, FileJustAfterTwoLookAheadRefillsIsFoundOnce) {
  const Bytes avi = Sample("msmpeg4v2_cinepak_like.avi");
  const Bytes wav = Sample("pcm_u8_mono_8k.wav");
  const Bytes dvd = Sample("mpeg2_dvd.mpg");
  Bytes card(4 * kChunk, 0);
  Place(&card, kChunk - 100 * 1024, avi);
  Place(&card, 2 * kChunk - 8192, wav);
  const uint64_t stream_at = 2 * kChunk + 68 * 1024;
  Place(&card, stream_at, dvd);

  for (const char* types : {"mpg", "avi,wav,mpg", ""}) {
    MemoryDevice device(&card);
    ScanResult result;
    Scan(&device, types, &result);
    ASSERT_EQ(result.status, 0) << result.error;
    std::vector<Found> streams;
    for (const Found& file : result.log.files)
      if (file.folder == "mpg") streams.push_back(file);
    EXPECT_EQ(streams, (std::vector<Found>{{"mpg", NameAt(stream_at) + ".mpg", stream_at,
                                            dvd.size()}}))
        << "types " << types;
  }
}
