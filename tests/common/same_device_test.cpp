// Whether a recovery folder lies on the scanned device: a real loop device
// with a mounted ext4 partition as root, image files without.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/same_device.h"
#include "mounted_loop_image.h"
#include "scratch_dir.h"

namespace gf::test {
namespace {

// One row: the folder, the scanned path, whether the folder should be reported as on that device,
// and a label for failure messages.
struct Case {
  std::string folder;
  std::string scanned;
  bool on_device;
  const char* what;
};

// Checks the answer and its explanation together: why must be filled exactly when the folder is on
// the device, and left empty otherwise.
void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(FolderIsOnScannedDevice(c.folder, c.scanned, &why), c.on_device) << c.what;
    EXPECT_EQ(why.empty(), !c.on_device) << c.what << ": " << why;
  }
}

// No folder counts as lying on a plain image file, whether the image is named directly or through
// a link. A folder or scanned path that does not exist, and an empty scanned path, also give
// false.
TEST(SameDevice, NoFolderIsOnAnImageFileAndUnresolvablePathsAreNotOnAnything) {
  ScratchDir scratch;
  WriteFile(scratch / "card.img", std::string(4096, '\0'));
  std::filesystem::create_directories(scratch / "out");
  std::filesystem::create_symlink(scratch / "card.img", scratch / "card-link.img");
  ExpectCases({
      {scratch / "out", scratch / "card.img", false, "beside the image"},
      {scratch.path(), scratch / "card-link.img", false, "image through a link"},
      {scratch / "missing", scratch / "card.img", false, "folder does not exist"},
      {scratch / "out", scratch / "missing.img", false, "scanned path does not exist"},
      {scratch / "out", "", false, "empty scanned path"},
  });
}

// Needs loop devices. The test is skipped with the stated reason when they are unavailable or when
// the image cannot be set up.
TEST(SameDevice, FolderOnTheMountedPartitionOrItsDiskIsRefused) {
  std::string unavailable = WhyLoopDevicesAreUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  ScratchDir scratch;
  MountedLoopImage image(scratch);
  std::string problem = image.SetUp();
  if (!problem.empty()) GTEST_SKIP() << problem;

  const std::string inside = image.mount_point() + "/recovered";
  std::filesystem::create_directories(inside);
  std::filesystem::create_directories(scratch / "elsewhere");
  std::filesystem::create_symlink(inside, scratch / "into-the-mount");
  std::filesystem::create_symlink(image.Partition(), scratch / "partition-link");

  // Symlinks are resolved on both sides, so a link into the mount and a link to the partition both
  // count as on the device. The whole disk counts as well, but the image file behind the loop
  // device does not, and neither do folders outside the mount.
  ExpectCases({
      {inside, image.Partition(), true, "inside the mounted partition"},
      {image.mount_point(), image.Partition(), true, "the mount point itself"},
      {inside, image.Disk(), true, "on a partition of the scanned disk"},
      {scratch / "into-the-mount", image.Partition(), true, "a link into the mount"},
      {inside, scratch / "partition-link", true, "the partition through a link"},
      {scratch / "elsewhere", image.Partition(), false, "a folder in the temporary folder"},
      {"/tmp", image.Disk(), false, "/tmp against the disk"},
      {inside, image.image(), false, "the image behind the loop device"},
  });
}

}  // namespace
}  // namespace gf::test
