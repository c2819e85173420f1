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
#include "mounted_loop_image.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using gf::test::ReadFile;
using gf::test::ScratchDir;

namespace {

using gf::test::kPartitionStartSector;
using gf::test::MountedLoopImage;
using gf::test::WhyLoopDevicesAreUnavailable;

// Progress callback handed to BridgeRecoveryFile in both tests; it ignores every argument and
// always returns 0.
int32_t Continue(uint64_t, uint64_t, sPodFile*, void*) { return 0; }

// Members are built in declaration order and destroyed in reverse, so scratch_ outlives loop_ and
// the image folder is still there while loop_ unmounts and detaches.
class LoopDevice : public ::testing::Test {
 protected:
  // GTEST_SKIP inside SetUp stops the test body from running, so each test below can assume a
  // mounted partition.
  void SetUp() override {
    std::string why = WhyLoopDevicesAreUnavailable();
    if (!why.empty()) GTEST_SKIP() << "needs root and loop devices: " << why;
    why = loop_.SetUp();
    if (!why.empty()) GTEST_SKIP() << "loop device set-up failed: " << why;
  }
  // The catalogue is freed only if a test fetched one, and before service_ goes away, since
  // members are destroyed after TearDown.
  void TearDown() override {
    if (root_) BridgeFreeDeviceList(service_.get(), root_);
  }

  ScratchDir scratch_;
  MountedLoopImage loop_{scratch_};
  // The function-pointer deleter pairs each created service with FreeCardGleanfieldService, also
  // when a test returns early.
  std::unique_ptr<CardGleanfieldService, void (*)(CardGleanfieldService*)> service_{
      CreateCardGleanfieldService(), FreeCardGleanfieldService};
  // Kept in the fixture rather than in a local so TearDown frees it even after a failed ASSERT.
  sPodDir* root_ = nullptr;
};

TEST_F(LoopDevice, MountedPartitionIsListedUnderItsDiskWithLabelTypeAndSize) {
  root_ = GetDeviceList(service_.get(), 8);
  ASSERT_NE(root_, nullptr);
  sPodDir* partition = FindPartition(root_, loop_.Partition());
  // On failure the whole catalogue is printed as JSON to show what was listed instead.
  ASSERT_NE(partition, nullptr) << ConvertPodDirToJson(root_);
  // DiskName drops the first five characters of the loop path, so "/dev/loop3" gives "loop3".
  EXPECT_EQ(partition->parent->name, loop_.DiskName());
  EXPECT_EQ(partition->parent->path, loop_.Disk());
  EXPECT_EQ(partition->parent->dir, "/dev/");
  // The label is the one SetUp passes to mkfs.ext4 with -L.
  EXPECT_EQ(partition->name, "GFLOOP");
  EXPECT_EQ(partition->dir, loop_.mount_point());
  EXPECT_EQ(partition->file_type_name, "EXT4");
  struct statvfs volume;
  ASSERT_EQ(statvfs(loop_.mount_point().c_str(), &volume), 0);
  // The expected size is the fragment size times the block count, e.g. 1024 × 30000 = 30,720,000
  // bytes.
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
  // Flushes pending writes so the image file read below holds the same bytes the device gives.
  sync();

  sPodFile file;
  file.name = "2.bin";
  file.offset = 1024;  // the ext4 superblock
  file.size = 1024;
  // With offset 1024 and size 1024, the copy spans exactly two 512-byte blocks.
  file.block_size = 512;
  std::string outside = scratch_ / "superblock.bin";
  // A target outside the scanned device is expected to succeed with 1.
  EXPECT_EQ(BridgeRecoveryFile(service_.get(), &file, outside, partition->copy_handle.get(),
                               Continue, nullptr),
            1);
  std::string image = ReadFile(loop_.image());
  // The partition starts at sector 2048, so the superblock lies at image byte 2048 × 512 + 1024 =
  // 1,049,600.
  EXPECT_EQ(ReadFile(outside), image.substr(kPartitionStartSector * 512 + 1024, 1024));

  // From the block device, and from the image the loop device is backed by.
  gf::UniqueFd image_fd(open(loop_.image().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(image_fd.valid());
  // The target on the mounted partition must be refused whether the source is the block device or
  // its backing image file.
  for (int source : {partition->copy_handle.get(), image_fd.get()}) {
    std::string on_device = loop_.mount_point() + "/superblock.bin";
    // Stderr is captured to check that the refusal is reported with the word "refused".
    testing::internal::CaptureStderr();
    EXPECT_EQ(BridgeRecoveryFile(service_.get(), &file, on_device, source, Continue, nullptr), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("refused"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(on_device)) << "nothing is created on the scanned device";
  }
}

}  // namespace
