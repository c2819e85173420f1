// The catalogue and the copy on a real block device: an image with a partition
// table attached with losetup, its ext4 partition mounted, listed through the
// machine's own /proc/self/mountinfo and /sys. Needs root and loop devices;
// skips otherwise.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "cgf/cgf_info.h"
#include "common/unique_fd.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using gf::test::ReadFile;
using gf::test::ScratchDir;

namespace {

constexpr uint64_t kImageBytes = 32 * 1024 * 1024;
constexpr uint64_t kPartitionStartSector = 2048;

std::string RunAndRead(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 256> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// An MBR with one Linux partition from sector 2048 to the end.
bool WriteImageWithPartitionTable(const std::string& path) {
  gf::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd || ftruncate(fd.get(), kImageBytes) != 0) return false;
  uint8_t mbr[512] = {};
  uint8_t* entry = mbr + 446;
  entry[4] = 0x83;
  uint32_t start = kPartitionStartSector;
  uint32_t count = static_cast<uint32_t>(kImageBytes / 512 - kPartitionStartSector);
  for (int i = 0; i < 4; ++i) {
    entry[8 + i] = static_cast<uint8_t>(start >> (8 * i));
    entry[12 + i] = static_cast<uint8_t>(count >> (8 * i));
  }
  mbr[510] = 0x55;
  mbr[511] = 0xaa;
  return pwrite(fd.get(), mbr, sizeof mbr, 0) == static_cast<ssize_t>(sizeof mbr);
}

bool WaitForNode(const std::string& path, int tenths_of_a_second) {
  for (int i = 0; i < tenths_of_a_second; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Attaches, formats and mounts; undoes what it did when it goes away, also
// after a failed assertion.
class MountedLoopImage {
 public:
  explicit MountedLoopImage(const ScratchDir& scratch)
      : image_(scratch / "disk.img"), mount_point_(scratch / "mnt") {}
  ~MountedLoopImage() {
    if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
    if (!loop_.empty()) RunAndRead("losetup -d " + loop_ + " 2>&1");
  }

  // Empty when everything is up; otherwise why it is not.
  std::string SetUp() {
    if (!WriteImageWithPartitionTable(image_)) return "cannot write the image";
    loop_ = RunAndRead("losetup -f --show -P " + image_ + " 2>/dev/null");
    if (loop_.rfind("/dev/loop", 0) != 0) {
      loop_.clear();
      return "losetup could not attach the image";
    }
    // Some kernels leave the partition table to user space (partx, BLKPG).
    if (!WaitForNode(Partition(), 10)) RunAndRead("partx -a " + loop_ + " 2>&1");
    if (!WaitForNode(Partition(), 30)) return Partition() + " did not appear";
    RunAndRead("mkfs.ext4 -q -F -L GFLOOP " + Partition() + " 2>&1");
    fs::create_directories(mount_point_);
    if (mount(Partition().c_str(), mount_point_.c_str(), "ext4", 0, nullptr) != 0)
      return "mount failed: " + std::string(strerror(errno));
    mounted_ = true;
    return "";
  }

  std::string Disk() const { return loop_; }
  std::string DiskName() const { return loop_.substr(5); }
  std::string Partition() const { return loop_ + "p1"; }
  const std::string& image() const { return image_; }
  const std::string& mount_point() const { return mount_point_; }

 private:
  std::string image_;
  std::string mount_point_;
  std::string loop_;
  bool mounted_ = false;
};

std::string WhyLoopDevicesAreUnavailable() {
  if (geteuid() != 0) return "not root";
  if (access("/dev/loop-control", F_OK) != 0) return "no /dev/loop-control";
  if (RunAndRead("command -v losetup").empty()) return "no losetup";
  if (RunAndRead("command -v mkfs.ext4").empty()) return "no mkfs.ext4";
  return "";
}

int32_t Continue(uint64_t, uint64_t, sPodFile*, void*) { return 0; }

class LoopDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = WhyLoopDevicesAreUnavailable();
    if (!why.empty()) GTEST_SKIP() << "needs root and loop devices: " << why;
    why = loop_.SetUp();
    if (!why.empty()) GTEST_SKIP() << "loop device set-up failed: " << why;
  }
  void TearDown() override {
    if (root_) BridgeFreeDeviceList(service_.get(), root_);
  }

  ScratchDir scratch_;
  MountedLoopImage loop_{scratch_};
  std::unique_ptr<CardGleanfieldService, void (*)(CardGleanfieldService*)> service_{
      CreateCardGleanfieldService(), FreeCardGleanfieldService};
  sPodDir* root_ = nullptr;
};

TEST_F(LoopDevice, MountedPartitionIsListedUnderItsDiskWithLabelTypeAndSize) {
  root_ = GetDeviceList(service_.get(), 8);
  ASSERT_NE(root_, nullptr);
  sPodDir* partition = FindPartition(root_, loop_.Partition());
  ASSERT_NE(partition, nullptr) << ConvertPodDirToJson(root_);
  EXPECT_EQ(partition->parent->name, loop_.DiskName());
  EXPECT_EQ(partition->parent->path, loop_.Disk());
  EXPECT_EQ(partition->parent->dir, "/dev/");
  EXPECT_EQ(partition->name, "GFLOOP");
  EXPECT_EQ(partition->dir, loop_.mount_point());
  EXPECT_EQ(partition->file_type_name, "EXT4");
  struct statvfs volume;
  ASSERT_EQ(statvfs(loop_.mount_point().c_str(), &volume), 0);
  EXPECT_EQ(partition->size, static_cast<uint64_t>(volume.f_frsize) * volume.f_blocks);
  EXPECT_EQ(partition->is_readonly, 0);
  EXPECT_TRUE(partition->read_handle.valid());
  EXPECT_TRUE(partition->copy_handle.valid());
}

TEST_F(LoopDevice, CopyReadsThePartitionAndRefusesTargetsOnIt) {
  root_ = GetDeviceList(service_.get(), 8);
  ASSERT_NE(root_, nullptr);
  sPodDir* partition = FindPartition(root_, loop_.Partition());
  ASSERT_NE(partition, nullptr);
  sync();

  sPodFile file;
  file.name = "2.bin";
  file.offset = 1024;  // the ext4 superblock
  file.size = 1024;
  file.block_size = 512;
  std::string outside = scratch_ / "superblock.bin";
  EXPECT_EQ(BridgeRecoveryFile(service_.get(), &file, outside, partition->copy_handle.get(),
                               Continue, nullptr),
            1);
  std::string image = ReadFile(loop_.image());
  EXPECT_EQ(ReadFile(outside), image.substr(kPartitionStartSector * 512 + 1024, 1024));

  // From the block device, and from the image the loop device is backed by.
  gf::UniqueFd image_fd(open(loop_.image().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(image_fd.valid());
  for (int source : {partition->copy_handle.get(), image_fd.get()}) {
    std::string on_device = loop_.mount_point() + "/superblock.bin";
    testing::internal::CaptureStderr();
    EXPECT_EQ(BridgeRecoveryFile(service_.get(), &file, on_device, source, Continue, nullptr), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("refused"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(on_device)) << "nothing is created on the scanned device";
  }
}

}  // namespace
