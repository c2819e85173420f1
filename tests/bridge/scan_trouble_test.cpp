// The real helper scanning an input that fails: an image that can no longer
// be opened when the scan starts, and (as root) a device whose reads start to
// fail and whose node disappears while the scan is paused, as when a stick is
// pulled out. Each scan sends the error report and then the usual finish.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../common/run_and_read.h"
#include "common/unique_fd.h"
#include "helper_session.h"

namespace gf::test {
namespace {

using namespace std::chrono_literals;
using gf::protocol::CommandId;
using gf::protocol::WriteFrame;

// The finish frame every scan must end with, even after an error report.
const std::string kFinish = "COMMAND:FindRecoveryDirList:finish:{}";

// Writes whole 1 MiB blocks, so the size is rounded up to a multiple of 1 MiB; 96 << 20 gives 96
// blocks and 1 << 20 gives one.
void WriteBytes(const std::string& path, size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 9));
  for (size_t done = 0; done < size; done += block.size()) out << block;
}

// Each test gets a fresh helper process, greeted and with a loaded device list, because images can
// only be added to a loaded catalogue.
class ScanTrouble : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(session_.Launch(BinaryPath("GleanfieldHelper"), &error)) << error;
    ASSERT_TRUE(session_.ConnectAndHello(&error)) << error;
    ASSERT_TRUE(session_.SendRaw("COMMAND:GetDeviceList:{}"));
    std::optional<std::string> list = session_.ReadFrame(10s);
    ASSERT_TRUE(list && list->rfind("COMMAND:GetDeviceList:{", 0) == 0);
  }
  void AddImage(const std::string& path) {
    // The helper's answer must name the added path in its JSON before the scan can refer to it.
    ASSERT_TRUE(session_.SendRaw(WriteFrame(CommandId::kAddDeviceAndPartition, "{" + path + "}")));
    std::optional<std::string> added = session_.ReadFrame(10s);
    ASSERT_TRUE(added);
    ASSERT_NE(added->find("\"path\":\"" + path + "\""), std::string::npos) << *added;
  }
  void StartScan(const std::string& path) {
    // Kinds 1 and the given path make the body "{1:<path>}".
    ASSERT_TRUE(session_.SendRaw(WriteFrame(CommandId::kFindRecoveryDirList, "{1:" + path + "}")));
  }
  // The scan's reports up to the finish, which must come.
  std::vector<std::string> ReportsToTheFinish() {
    std::vector<std::string> frames;
    // The 60 s limit suits a real scan of a device; on failure the helper's log is shown.
    EXPECT_TRUE(session_.ReadUntilFrame(kFinish, 60s, &frames)) << session_.ReadLog();
    return frames;
  }
  static int Count(const std::vector<std::string>& frames, const std::string& frame) {
    return static_cast<int>(std::count(frames.begin(), frames.end(), frame));
  }

  HelperSession session_;
  ScratchDir scratch_;
};

TEST_F(ScanTrouble, ImageThatCannotBeOpenedAnymoreIsReportedUnreadableBeforeTheFinish) {
  const std::string image = scratch_.path() + "/card.img";
  WriteBytes(image, 1 << 20);
  AddImage(image);
  // The image stays in the catalogue but is gone from disk, so the scan cannot open it.
  ASSERT_EQ(unlink(image.c_str()), 0);
  StartScan(image);
  std::vector<std::string> frames = ReportsToTheFinish();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), "COMMAND:FindRecoveryDirList:error:{unreadable}")
      << "the error report comes right before the finish";
  EXPECT_EQ(Count(frames, "COMMAND:FindRecoveryDirList:error:{unreadable}"), 1);
  // Nothing may follow the finish.
  EXPECT_EQ(session_.DrainFrames(300ms), std::vector<std::string>{});
}

TEST_F(ScanTrouble, ReadableImageEndsWithoutAnErrorReport) {
  const std::string image = scratch_.path() + "/card.img";
  WriteBytes(image, 1 << 20);
  AddImage(image);
  StartScan(image);
  std::vector<std::string> frames = ReportsToTheFinish();
  for (const std::string& late : session_.DrainFrames(300ms)) frames.push_back(late);
  // A full scan of a readable image reports 100% exactly once.
  EXPECT_EQ(Count(frames, "COMMAND:FindRecoveryDirList:percent:{100}"), 1);
  for (const std::string& frame : frames)
    EXPECT_EQ(frame.find(":error:"), std::string::npos) << frame;
}

// A stick pulled out: the device's reads fail with EIO (its backing file
// system is shut down) and its node disappears (removed as udev would).
class PulledDevice {
 public:
  // Every path lives under the test's scratch folder: the mount point of the backing file system
  // and the copied device node.
  explicit PulledDevice(const std::string& folder)
      : folder_(folder), mount_point_(folder + "/backing"), node_(folder + "/stick") {}
  // The stick's loop device is detached first because its backing file lives on the mounted file
  // system; then the file system is unmounted lazily and its own loop device detached.
  ~PulledDevice() {
    if (!stick_loop_.empty()) RunAndRead("losetup -d " + stick_loop_ + " 2>&1");
    if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
    if (!backing_loop_.empty()) RunAndRead("losetup -d " + backing_loop_ + " 2>&1");
  }
  // Empty when ready; else why not.
  std::string SetUp() {
    if (geteuid() != 0) return "needs root";
    if (access("/dev/loop-control", F_OK) != 0 || RunAndRead("command -v losetup").empty() ||
        RunAndRead("command -v mkfs.ext4").empty())
      return "needs loop devices, losetup and mkfs.ext4";
    const std::string fs_image = folder_ + "/fs.img";
    WriteBytes(fs_image, 96 << 20);
    RunAndRead("mkfs.ext4 -q -F " + fs_image + " 2>&1");
    // RunAndRead returns the command's output; anything not starting with "/dev/loop" means
    // attaching failed.
    backing_loop_ = RunAndRead("losetup -f --show " + fs_image + " 2>/dev/null");
    if (backing_loop_.rfind("/dev/loop", 0) != 0) return "losetup could not attach " + fs_image;
    mkdir(mount_point_.c_str(), 0700);
    if (mount(backing_loop_.c_str(), mount_point_.c_str(), "ext4", 0, nullptr) != 0)
      return "cannot mount the backing file system";
    mounted_ = true;
    const std::string stick_image = mount_point_ + "/stick.img";
    WriteBytes(stick_image, 48 << 20);
    stick_loop_ = RunAndRead("losetup -f --show " + stick_image + " 2>/dev/null");
    if (stick_loop_.rfind("/dev/loop", 0) != 0) return "losetup could not attach " + stick_image;
    struct stat info {};
    // The new node has the loop device's number, so unlinking it later removes only this copy and
    // leaves /dev/loopN in place.
    if (stat(stick_loop_.c_str(), &info) != 0 || mknod(node_.c_str(), S_IFBLK | 0600, info.st_rdev) != 0)
      return "cannot make the device node";
    return "";
  }
  // EXT4_IOC_SHUTDOWN without flushing: every read of the file system fails.
  bool Pull() {
    UniqueFd folder(open(mount_point_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    uint32_t flags = 2;
    const unsigned long kShutdown = _IOR('X', 125, uint32_t);
    // Pulling succeeds only if both the shutdown and the removal of the node succeed.
    return folder && ioctl(folder.get(), kShutdown, &flags) == 0 && unlink(node_.c_str()) == 0;
  }
  const std::string& node() const { return node_; }

 private:
  std::string folder_;
  std::string mount_point_;
  std::string node_;
  std::string backing_loop_;
  std::string stick_loop_;
  bool mounted_ = false;
};

TEST_F(ScanTrouble, DeviceThatGoesAwayDuringTheScanIsReportedGoneBeforeTheFinish) {
  PulledDevice device(scratch_.path());
  const std::string why = device.SetUp();
  // Without root or the loop tools the test is skipped, with the reason SetUp gave.
  if (!why.empty()) GTEST_SKIP() << why;
  AddImage(device.node());
  StartScan(device.node());
  // Pause the scan once it is under way, pull the device, resume.
  std::vector<std::string> before;
  bool under_way = false;
  // Frames are read until the first percentage report, so the pause comes once the scan is reading
  // the device.
  for (int i = 0; i < 200 && !under_way; ++i) {
    std::optional<std::string> frame = session_.ReadFrame(10s);
    ASSERT_TRUE(frame) << "no progress from the scan";
    before.push_back(*frame);
    under_way = frame->rfind("COMMAND:FindRecoveryDirList:percent:", 0) == 0;
  }
  ASSERT_TRUE(under_way);
  ASSERT_TRUE(session_.SendRaw("COMMAND:PauseSearch:{1}"));
  ASSERT_TRUE(session_.ReadUntilFrame("COMMAND:PauseSearch:{}", 10s, &before));
  // A finish before the pause would mean the device was read to its end before it could be pulled.
  ASSERT_EQ(Count(before, kFinish), 0) << "the scan ended before the device was pulled";
  ASSERT_TRUE(device.Pull());
  // The resumed scan now meets failing reads and a missing node.
  ASSERT_TRUE(session_.SendRaw("COMMAND:ResumeSearch:{2}"));

  std::vector<std::string> frames = ReportsToTheFinish();
  ASSERT_FALSE(frames.empty());
  // The gone report comes right before the finish.
  EXPECT_EQ(frames.back(), "COMMAND:FindRecoveryDirList:error:{gone}");
  for (const std::string& late : session_.DrainFrames(300ms)) frames.push_back(late);
  EXPECT_EQ(Count(frames, "COMMAND:FindRecoveryDirList:percent:{100}"), 0)
      << "a scan of a device that went away never reaches 100%";
  EXPECT_NE(session_.ReadLog().find("went away"), std::string::npos) << session_.ReadLog();
}

}  // namespace
}  // namespace gf::test
