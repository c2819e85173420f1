// The search and recovery driver: the engine's argument vector and the copy
// of a found file out of a partition.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cgf/cgf_info.h"
#include "common/unique_fd.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using gf::test::PatternBytes;
using gf::test::ReadFile;
using gf::test::ScratchDir;
using gf::test::WriteFile;

namespace {

// Kind bits 1, 2 and 4 select these three groups.
const char kPictures[] = "jpg,png,gif,bmp";
const char kMedia[] = "mpg,avi,wmv,mov,wav,vjpeg,rif";
const char kDocuments[] = "pdf,doc,htm,xls,ppt,cpp,sxw,sxc,sxi,wpd";

TEST(SearchArguments, KindsSelectTypeGroupsInBitOrder) {
  struct Case {
    int kinds;
    std::string types;
  };
  const Case cases[] = {
      {1, kPictures},
      {2, kMedia},
      {4, kDocuments},
      {5, std::string(kPictures) + "," + kDocuments},
      {7, std::string(kPictures) + "," + kMedia + "," + kDocuments},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindsToTypeList(c.kinds), c.types) << c.kinds;
    std::vector<std::string> expected = {"search", "-q", "-t", c.types, "-i", "/dev/sdb1"};
    EXPECT_EQ(BuildSearchArguments(c.kinds, "/dev/sdb1"), expected) << c.kinds;
  }
}

TEST(SearchArguments, KindsZeroMeansEveryTypeWithFourElements) {
  // Kinds 0 leaves out "-t", so the engine searches every type and the vector has four elements.
  std::vector<std::string> expected = {"search", "-q", "-i", "/img/card.img"};
  EXPECT_EQ(BuildSearchArguments(0, "/img/card.img"), expected);
}

TEST(SearchArguments, KindsWithoutKnownBitSelectNothing) {
  // 8 sets no known bit, so no list is built and the driver gets no argument vector.
  EXPECT_EQ(KindsToTypeList(8), "");
  EXPECT_TRUE(BuildSearchArguments(8, "/dev/sdb1").empty());
}

// Counts callback calls through the user pointer; returning 0 lets the engine go on.
int32_t CountCalls(uint64_t, uint64_t, sPodFile*, void* user) {
  ++*static_cast<int*>(user);
  return 0;
}

class SearchOverImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // 64 KiB of zeros holds no file signature, so the run ends quickly and finds nothing.
    WriteFile(scratch_ / "blank.img", std::string(64 * 1024, '\0'));
    // Only the path is set; the search opens the partition by path.
    partition_.path = scratch_ / "blank.img";
  }
  ScratchDir scratch_;
  sPodDir partition_;
  std::unique_ptr<CardGleanfieldService, void (*)(CardGleanfieldService*)> service_{
      CreateCardGleanfieldService(), FreeCardGleanfieldService};
};

TEST_F(SearchOverImage, KindsFivePrintsTheTypeListAndRunsTheEngine) {
  int calls = 0;
  testing::internal::CaptureStdout();
  int result = BridgeSearchRecoveryFileList(service_.get(), &partition_, 5, CountCalls, &calls);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0);
  // The type list chosen is echoed on stdout, prefixed by "-t: ".
  EXPECT_EQ(out, std::string("-t: ") + kPictures + "," + kDocuments + "\n");
  EXPECT_GT(calls, 0) << "the engine polls the callback";
}

TEST_F(SearchOverImage, KindsZeroPrintsNoTypeLine) {
  int calls = 0;
  testing::internal::CaptureStdout();
  int result = BridgeSearchRecoveryFileList(service_.get(), &partition_, 0, CountCalls, &calls);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out.find("-t: "), std::string::npos) << out;
  EXPECT_GT(calls, 0);
}

TEST_F(SearchOverImage, RefusedWithoutPartitionOrKnownKinds) {
  int calls = 0;
  testing::internal::CaptureStderr();
  // A null partition or kinds with no known bit give -1 before the engine starts, so the callback
  // never runs.
  EXPECT_EQ(SearchRecoveryFileList(service_.get(), nullptr, 5, CountCalls, &calls), -1);
  EXPECT_EQ(SearchRecoveryFileList(service_.get(), &partition_, 8, CountCalls, &calls), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, 0);
}

// ---------------------------------------------------------------------------

struct CopyLog {
  // One entry per progress call, in the order they were made.
  std::vector<std::pair<uint64_t, uint64_t>> calls;  // (total, remainder)
  // Zero-based index of the call that should answer kScanStop; -1 never stops.
  int stop_at_call = -1;
};

int32_t RecordCopyProgress(uint64_t total, uint64_t remainder, sPodFile*, void* user) {
  auto* log = static_cast<CopyLog*>(user);
  log->calls.emplace_back(total, remainder);
  // Answers kScanStop on the call whose zero-based index equals stop_at_call, and 0 otherwise.
  return static_cast<int>(log->calls.size()) - 1 == log->stop_at_call ? kScanStop : 0;
}

class CopyFromImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Patterned bytes, so a copy from a wrong offset cannot match by chance.
    image_ = PatternBytes(16384);
    WriteFile(ImagePath(), image_);
    source_.reset(open(ImagePath().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(source_.valid());
  }
  std::string ImagePath() const { return scratch_ / "card.img"; }
  sPodFile Found(uint64_t offset, uint64_t size) const {
    sPodFile file;
    // Named after the 512-byte sector: offset 4096 gives "8.jpg".
    file.name = std::to_string(offset / 512) + ".jpg";
    file.offset = offset;
    file.size = size;
    file.block_size = 512;
    return file;
  }
  int Copy(sPodFile* file, const std::string& target, CopyLog* log) {
    // The plain copy writes to the given path itself; it truncates an existing regular file.
    return BridgeRecoveryFile(service_.get(), file, target, source_.get(), RecordCopyProgress, log);
  }
  // A recovery copy; the path written, "" when nothing was.
  std::string Recover(sPodFile* file, const std::string& target, CopyLog* log) {
    // Preset to "unset", so a call that never writes the out value fails the check below.
    std::string written = "unset";
    int result = BridgeRecoveryFile(service_.get(), file, target, source_.get(), RecordCopyProgress,
                                    log, CopyTarget::kNewFile, &written);
    // The result must be 1 exactly when a path was written, and 0 when the out value is empty.
    EXPECT_EQ(result, written.empty() ? 0 : 1) << target;
    return written;
  }
  // Every name in the scratch folder but the image, hidden ones included.
  std::vector<std::string> OutputNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch_.path())) {
      if (entry.path().filename() != "card.img") names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir scratch_;
  std::string image_;
  gf::UniqueFd source_;
  std::unique_ptr<CardGleanfieldService, void (*)(CardGleanfieldService*)> service_{
      CreateCardGleanfieldService(), FreeCardGleanfieldService};
};

TEST_F(CopyFromImage, UnalignedOffsetCopiesExactlyTheFileInOneRead) {
  sPodFile file = Found(1000, 10);
  CopyLog log;
  EXPECT_EQ(Copy(&file, scratch_ / "out.jpg", &log), 1);
  EXPECT_EQ(ReadFile(scratch_ / "out.jpg"), image_.substr(1000, 10));
  // One progress call comes before the single read, with the whole size still left.
  EXPECT_EQ(log.calls, (std::vector<std::pair<uint64_t, uint64_t>>{{10, 10}}));
}

TEST_F(CopyFromImage, ReadsInPiecesOf1024WithTheRemainderBeforeEach) {
  sPodFile file = Found(4096, 3000);
  CopyLog log;
  EXPECT_EQ(Copy(&file, scratch_ / "out.jpg", &log), 1);
  EXPECT_EQ(ReadFile(scratch_ / "out.jpg"), image_.substr(4096, 3000));
  EXPECT_EQ(log.calls,
            (std::vector<std::pair<uint64_t, uint64_t>>{{3000, 3000}, {3000, 1976}, {3000, 952}}));
}

TEST_F(CopyFromImage, CallbackStoppingAtOnceLeavesAnEmptyTarget) {
  WriteFile(scratch_ / "out.jpg", "old contents");
  sPodFile file = Found(4096, 3000);
  CopyLog log;
  log.stop_at_call = 0;
  // Stopping returns 0 and leaves the target opened and truncated but not written.
  EXPECT_EQ(Copy(&file, scratch_ / "out.jpg", &log), 0);
  EXPECT_TRUE(fs::exists(scratch_ / "out.jpg"));
  EXPECT_EQ(ReadFile(scratch_ / "out.jpg"), "");
  EXPECT_EQ(log.calls.size(), 1u);
}

TEST_F(CopyFromImage, CopyRunningPastTheEndKeepsWhatWasRead) {
  // Only 16384-16000 = 384 bytes exist past the offset; those are kept, yet the copy returns 0.
  sPodFile file = Found(16000, 1000);
  CopyLog log;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Copy(&file, scratch_ / "out.jpg", &log), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(scratch_ / "out.jpg"), image_.substr(16000));
}

TEST_F(CopyFromImage, SymbolicLinkTargetIsNotFollowed) {
  WriteFile(scratch_ / "victim", "keep me");
  fs::create_symlink(scratch_ / "victim", scratch_ / "out.jpg");
  sPodFile file = Found(0, 100);
  CopyLog log;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Copy(&file, scratch_ / "out.jpg", &log), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(scratch_ / "victim"), "keep me");
  // The target is refused before any progress call.
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(CopyFromImage, TargetThatIsNotARegularFileIsNotWritten) {
  ASSERT_EQ(mkfifo((scratch_ / "fifo").c_str(), 0600), 0);  // opening it must not hang
  fs::create_directories(scratch_ / "dir");
  sPodFile file = Found(0, 100);
  for (const std::string& target : {scratch_ / "fifo", scratch_ / "dir", scratch_ / "no/such/dir/x"}) {
    CopyLog log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Copy(&file, target, &log), 0) << target;
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.calls.empty()) << target;
  }
}

TEST_F(CopyFromImage, TargetThatIsTheScannedImageIsRefusedAndLogged) {
  sPodFile file = Found(512, 1024);
  for (const std::string& target : {ImagePath(), scratch_ / "hardlink.img"}) {
    // A hard link is the same file under another name, so it must be refused too.
    if (target != ImagePath()) fs::create_hard_link(ImagePath(), target);
    CopyLog log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Copy(&file, target, &log), 0) << target;
    std::string err = testing::internal::GetCapturedStderr();
    // The refusal is written to stderr.
    EXPECT_NE(err.find("refused"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(ImagePath()), image_) << "the image is untouched";
  }
}

TEST_F(CopyFromImage, RefusedWithoutCallbackOrPartitionStream) {
  sPodFile file = Found(0, 100);
  testing::internal::CaptureStderr();
  // A null callback, a stream of -1, and a null file are each refused before anything is created.
  EXPECT_EQ(RecoveryFile(service_.get(), &file, scratch_ / "a", source_.get(), nullptr, nullptr), 0);
  EXPECT_EQ(RecoveryFile(service_.get(), &file, scratch_ / "b", -1, RecordCopyProgress, nullptr), 0);
  EXPECT_EQ(RecoveryFile(service_.get(), nullptr, scratch_ / "c", source_.get(), RecordCopyProgress,
                         nullptr),
            0);
  testing::internal::GetCapturedStderr();
  for (const char* name : {"a", "b", "c"}) EXPECT_FALSE(fs::exists(scratch_ / name)) << name;
}

// A recovered file never replaces what is there, and appears only whole.
TEST_F(CopyFromImage, RecoveredFileTakesTheFirstFreeNameAndLeavesExistingFilesAlone) {
  // "8.jpg" exists, "8 (2).jpg" is a dangling link, and "8 (3).jpg" is a FIFO; each of them counts
  // as taken.
  WriteFile(scratch_ / "8.jpg", "the user's photo");
  fs::create_symlink(scratch_ / "elsewhere", scratch_ / "8 (2).jpg");
  ASSERT_EQ(mkfifo((scratch_ / "8 (3).jpg").c_str(), 0600), 0);
  sPodFile file = Found(4096, 3000);
  CopyLog log;
  // Names go stem, " (N)", extension, with N counting from 2 up to the first name not taken.
  EXPECT_EQ(Recover(&file, scratch_ / "8.jpg", &log), scratch_ / "8 (4).jpg");
  EXPECT_EQ(ReadFile(scratch_ / "8 (4).jpg"), image_.substr(4096, 3000));
  EXPECT_EQ(ReadFile(scratch_ / "8.jpg"), "the user's photo");
  EXPECT_FALSE(fs::exists(scratch_ / "elsewhere")) << "the link was followed";
  EXPECT_EQ(log.calls.size(), 3u);
  // A second recovery of the same file takes the next free number instead of reusing "8 (4).jpg".
  EXPECT_EQ(Recover(&file, scratch_ / "8.jpg", &log), scratch_ / "8 (5).jpg");
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"8 (2).jpg", "8 (3).jpg", "8 (4).jpg",
                                                      "8 (5).jpg", "8.jpg"}));
}

TEST_F(CopyFromImage, RecoveryThatDoesNotCompleteLeavesNoFile) {
  struct Case {
    const char* what;
    uint64_t offset, size;
    int stop_at_call;
    const char* target;
  } cases[] = {
      {"stopped before the first read", 4096, 3000, 0, "a.jpg"},
      {"stopped halfway", 4096, 3000, 2, "b.jpg"},
      {"input ends early", 16000, 1000, -1, "c.jpg"},
      {"folder missing", 0, 100, -1, "no/such/folder/d.jpg"},
      {"names no file", 0, 100, -1, ".."},
  };
  for (const Case& c : cases) {
    sPodFile file = Found(c.offset, c.size);
    CopyLog log;
    // Index 2 stops before the third read, after two pieces have been written.
    log.stop_at_call = c.stop_at_call;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Recover(&file, scratch_ / c.target, &log), "") << c.what;
    testing::internal::GetCapturedStderr();
    // No name may be left, including a hidden partial file.
    EXPECT_EQ(OutputNames(), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(CopyFromImage, RecoveryThatCannotWriteEveryByteLeavesNoFile) {
  // A file-size limit makes writes past 2 KiB fail as on a full disk.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Ignoring SIGXFSZ makes writes past the limit fail with an error instead of ending the test
  // process.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 2048;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  sPodFile big = Found(0, 8192);
  sPodFile fits = Found(512, 1500);
  CopyLog log;
  testing::internal::CaptureStderr();
  std::string big_written = Recover(&big, scratch_ / "0.jpg", &log);
  std::string err = testing::internal::GetCapturedStderr();
  // Runs while the limit still holds, to show that a file under 2 KiB is still written.
  std::string fits_written = Recover(&fits, scratch_ / "1.jpg", &log);
  // Limits are restored so that later tests can write freely.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(big_written, "");
  EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
  EXPECT_EQ(fits_written, scratch_ / "1.jpg");
  EXPECT_EQ(ReadFile(scratch_ / "1.jpg"), image_.substr(512, 1500));
  EXPECT_EQ(OutputNames(), std::vector<std::string>{"1.jpg"});
}

TEST_F(CopyFromImage, RecoveryNamedLikeTheScannedImageGoesBesideIt) {
  // The image itself as a target: the name is taken, so a new file would go
  // beside it; the image stays as it was in every case.
  sPodFile file = Found(512, 1024);
  CopyLog log;
  std::string written = Recover(&file, ImagePath(), &log);
  EXPECT_EQ(ReadFile(ImagePath()), image_);
  // The name is taken by the image, so the stem "card" with " (2)" goes into the same folder.
  EXPECT_EQ(written, scratch_ / "card (2).img");
}

// ---------------------------------------------------------------------------

TEST(FreeSubPodDir, ForgetsAPartitionsFindingsAndKeepsThePartition) {
  std::unique_ptr<CardGleanfieldService, void (*)(CardGleanfieldService*)> service{
      CreateCardGleanfieldService(), FreeCardGleanfieldService};
  ScratchDir scratch;
  WriteFile(scratch / "card.img", std::string(2048, '\0'));
  sPodDir root;
  sPodDir* device = AddDeviceAndPartition(&root, scratch / "card.img");
  ASSERT_NE(device, nullptr);
  sPodDir* partition = device->first_child;
  auto* folder = new sPodDir;
  folder->name = "jpg";
  // A type folder holding one found file stands in for the results of a search.
  AppendPodDir(partition, folder);
  auto* file = new sPodFile;
  file->name = "0.jpg";
  AppendPodFile(folder, file);

  // A path matching no partition changes nothing.
  BridgeFreeSubPodDir(service.get(), &root, "/no/such/partition");
  EXPECT_EQ(partition->first_child, folder);

  BridgeFreeSubPodDir(service.get(), &root, scratch / "card.img");
  EXPECT_EQ(FindPartition(&root, scratch / "card.img"), partition);
  EXPECT_EQ(partition->first_child, nullptr);
  EXPECT_EQ(partition->last_child, nullptr);
  EXPECT_EQ(partition->first_file, nullptr);
  // Only the findings go; the partition node and its copy stream stay usable.
  EXPECT_TRUE(partition->copy_handle.valid());
}

}  // namespace
