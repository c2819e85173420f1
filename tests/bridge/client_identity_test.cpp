// The dispatcher opens images and writes copies with the client's
// file-system identity: as root serving the user "nobody", it adds only an
// image nobody may read and writes a copy only where nobody may write, owned
// by nobody. Runs the real dispatcher in this process (needs root).
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "bridge/bridge_server.h"
#include "fake_service.h"
#include "helper_session.h"

namespace gf::test {
namespace {

using gf::protocol::CommandId;
using gf::protocol::WriteFrame;

constexpr uint32_t kNobody = 65534;

class ClientIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "serving another user needs root";
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
    setenv("GF_FAKE_SCAN_STEPS", "1", 1);
    service_.ops = FakeOperations();
    data_.service = &service_;
    data_.uid = kNobody;
    data_.gid = kNobody;
    Run("COMMAND:GetDeviceList:{}");
  }
  void TearDown() override {
    StopAndJoinScan(&data_);
    if (data_.device_list) ReleaseCatalogue(&data_);
    unsetenv("GF_FAKE_SCAN_STEPS");
  }

  // Runs a text and returns the newest frame the dispatcher queued.
  std::string Run(const std::string& text) {
    data_.queue.clear();
    RunTextCommands(&data_, text);
    return data_.queue.empty() ? "" : data_.queue.back()->frame;
  }
  std::string MakeFile(const std::string& name, mode_t mode) {
    std::string path = scratch_.path() + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    EXPECT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  std::string Copy(const std::string& target) {
    return Run(WriteFrame(CommandId::kRecoverySelectedFile,
                          "{\"name\":\"1.jpg\",\"dir\":\"\",\"path\":\"" + target +
                              "\",\"offset\":0,\"size\":512,\"block_size\":512}"));
  }

  ScratchDir scratch_;
  CardGleanfieldService service_;
  DhThreadData data_;
};

TEST_F(ClientIdentity, ImageIsAddedOnlyWhenTheClientMayReadIt) {
  const std::string readable = MakeFile("open.img", 0644);
  const std::string secret = MakeFile("secret.img", 0600);
  EXPECT_EQ(Run(WriteFrame(CommandId::kAddDeviceAndPartition, "{" + secret + "}")),
            "COMMAND:AddDeviceAndPartition:{}");
  std::string added = Run(WriteFrame(CommandId::kAddDeviceAndPartition, "{" + readable + "}"));
  EXPECT_NE(added.find("\"path\":\"" + readable + "\""), std::string::npos) << added;
}

TEST_F(ClientIdentity, CopyIsWrittenOnlyWhereTheClientMayWriteAndBelongsToIt) {
  Run("COMMAND:FindRecoveryDirList:{5:" + std::string(kFakePartition) + "}");
  StopAndJoinScan(&data_);  // the one-step scan has ended; its partition stays
  const std::string closed = scratch_.path() + "/closed";
  const std::string open_dir = scratch_.path() + "/open";
  ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(open_dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);

  EXPECT_EQ(Copy(closed + "/1.jpg"), "COMMAND:RecoverySelectedFile:{}");
  EXPECT_EQ(access((closed + "/1.jpg").c_str(), F_OK), -1) << "written where nobody may not write";

  EXPECT_EQ(Copy(open_dir + "/1.jpg"), "COMMAND:RecoverySelectedFile:{" + open_dir + "/1.jpg}");
  struct stat st {};
  ASSERT_EQ(stat((open_dir + "/1.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  // The dispatcher thread is back to its own identity afterwards.
  const std::string own = MakeFile("own", 0600);
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

// A copy in progress when the client goes stops and leaves no file, since
// nobody could be told of it; the real copy runs here, as ourselves.
TEST(CopyForAClientThatHasGone, StopsAndLeavesNoFile) {
  ScratchDir scratch;
  const std::string image = scratch.path() + "/card.img";
  {
    int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string bytes(64 * 1024, 'x');
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  setenv("GF_FAKE_SCAN_STEPS", "1", 1);
  CardGleanfieldService service;
  service.ops = FakeOperations();
  service.ops.RecoveryFile = RecoveryFile;
  DhThreadData data;
  data.service = &service;
  data.uid = geteuid();
  data.gid = getegid();
  auto run = [&data](const std::string& text) {
    data.queue.clear();
    RunTextCommands(&data, text);
    return data.queue.empty() ? std::string() : data.queue.back()->frame;
  };
  run("COMMAND:GetDeviceList:{}");
  run(WriteFrame(CommandId::kAddDeviceAndPartition, "{" + image + "}"));
  run("COMMAND:FindRecoveryDirList:{0:" + image + "}");
  StopAndJoinScan(&data);
  auto copy = [&](const std::string& name) {
    return run(WriteFrame(CommandId::kRecoverySelectedFile,
                          "{\"name\":\"" + name + "\",\"dir\":\"\",\"path\":\"" +
                              scratch.path() + "/" + name +
                              "\",\"offset\":512,\"size\":40000,\"block_size\":512}"));
  };
  EXPECT_EQ(copy("1.jpg"), "COMMAND:RecoverySelectedFile:{" + scratch.path() + "/1.jpg}");
  data.client_gone = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(copy("2.jpg"), "COMMAND:RecoverySelectedFile:{}");
  testing::internal::GetCapturedStderr();
  size_t entries = 0;
  for (DIR* dir = opendir(scratch.path().c_str()); dir;) {
    struct dirent* entry = readdir(dir);
    if (!entry) {
      closedir(dir);
      break;
    }
    if (entry->d_name[0] != '.' || std::string(entry->d_name).size() > 2) ++entries;
  }
  EXPECT_EQ(entries, 2u) << "card.img and 1.jpg only";
  if (data.device_list) ReleaseCatalogue(&data);
  unsetenv("GF_FAKE_SCAN_STEPS");
}

}  // namespace
}  // namespace gf::test
