// The dispatcher opens images and writes copies with the client's
// file-system identity: as root serving the user "nobody", it adds only an
// image nobody may read and writes a copy only where nobody may write, owned
// by nobody. Runs the real dispatcher in this process (needs root).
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

  EXPECT_EQ(Copy(closed + "/1.jpg"), "COMMAND:RecoverySelectedFile:{" + closed + "/1.jpg}");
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

}  // namespace
}  // namespace gf::test
